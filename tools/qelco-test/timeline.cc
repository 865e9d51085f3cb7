#include "tools/qelco-test/timeline.h"

#include "platform/portable/ascii.h"
#include "platform/portable/json_text.h"
#include "sim/layout/loader.h"
#include "sim/view/assets.h"
#include "sim/view/snapshot.h"
#include "tools/qelco-test/junit.h"

#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>

namespace {

// A scenario's timeline stops here; the transcript has the rest.
const int kMaxFrames = 1000;

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text.substr(0, text.find(';')));
  for (std::string w; in >> w;)
    if (!AsciiEqualNoCase(w.c_str(), "qelco")) words.push_back(w);
  return words;
}

std::vector<std::string> Split(const std::string &text, char by) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    size_t end = text.find(by, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

std::string Html(const std::string &text) { return XmlText(text); }

}  // namespace

void TimelineWriter::Read(const std::string &text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  reading_.push_back(line);
}

void TimelineWriter::Done(CommandOutcome outcome, const std::string &where, bool failed) {
  if (reading_.empty()) return;
  std::string text = reading_.back();
  reading_.pop_back();
  std::vector<std::string> words = Words(text);
  bool say = text.find_first_not_of(" \t") != std::string::npos &&
             AsciiEqualNoCase(text.substr(text.find_first_not_of(" \t"), 3).c_str(), "say");
  if ((words.empty() && !say) || frames_ >= kMaxFrames) return;
  // A layout loaded: its relays, by the names the simulator gives them.
  if (outcome == CommandOutcome::kRan && words.size() >= 2 &&
      (AsciiEqualNoCase(words[0].c_str(), "load") || AsciiEqualNoCase(words[0].c_str(), "l"))) {
    names_.clear();
    if (call_("ElementNames", "Relay", &names_)) Write("L\t" + words[1] + "\t" + names_);
  }
  std::string states;
  if (!names_.empty() && !call_("RelayStates", names_.c_str(), &states)) return;
  for (char &c : text)
    if (c == '\t') c = ' ';
  Write("S\t" + where + "\t" + (failed ? "1" : "0") + "\t" + states + "\t" + text);
  frames_++;
}

void TimelineWriter::Write(const std::string &record) {
  std::string line = record + "\n";
  for (size_t done = 0; done < line.size();) {
    ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += (size_t)n;
  }
}

namespace {

struct Frame {
  std::string where, text, states;
  bool failed = false;
  int layout = -1;  // index into the layouts
};

struct Layout {
  std::string path, names, json;  // json: the view's layout object, or "" when unreadable
  std::string err;
};

// JSON text made safe inside a <script> element: "</" could end it early.
std::string InScript(std::string json) {
  for (size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at + 3))
    json.replace(at, 2, "<\\/");
  return json;
}

// Draws a frame's <svg> with the live view's drawing module (draw.js, before it on the page)
// when its line is first shown, and paints each element from the relays after the line: a
// track occupied, routed or clear; a switch by its detection and its lock, the leg it lies on
// marked; a signal by its aspect; an exit lit or dark.
const char kTimelineScript[] = R"(
const paintFrame = (svg) => {
  if (!svg || svg.dataset.drawn) return;
  svg.dataset.drawn = '1';
  const data = JSON.parse(document.getElementById(svg.dataset.layout).textContent);
  const g = drawWhole(data.layout, svg.querySelector('.drawing')), b = g.box;
  svg.setAttribute('viewBox', b.x + ' ' + b.y + ' ' + b.w + ' ' + b.h);
  svg.setAttribute('width', Math.round(b.w * 1.6));
  const on = new Set();
  data.relays.split(' ').forEach((name, i) => { if (svg.dataset.bits[i] === '1') on.add(name); });
  const is = (n, letters) => on.has(n + letters);
  const paint = (node, ...classes) => { if (node) node.classList.add(...classes); };
  for (const [n, e] of g.sections)
    paint(e.node, 'track', !is(n, 'TR') ? 'occupied' : is(n, 'RR') ? 'routed' : 'clear');
  for (const [n, e] of g.switches) {
    paint(e.node, 'switch', is(n, 'NWK') ? 'normal' : is(n, 'RWK') ? 'reverse' : 'moving');
    if (is(n, 'LK')) paint(e.node, 'locked');
  }
  for (const [n, legs] of g.legs)
    for (const leg of legs) if (is(n, leg.leg + 'WK')) paint(leg.node, 'lying');
  for (const [n, e] of g.signals)
    paint(e.node, 'signal', is(n, 'HR') ? 'proceed' : is(n, 'COR') ? 'callon' : 'stop');
  for (const [n, e] of g.exits) paint(e.node, 'exitlight', is(n, 'NXR') ? 'lit' : 'dark');
};
const paintChosen = (input) => paintFrame(document.getElementById(input.id + '-svg'));
document.querySelectorAll('.timeline > input:checked').forEach(paintChosen);
document.addEventListener('change', (ev) => {
  if (ev.target.matches('.timeline > input')) paintChosen(ev.target);
});
)";

}  // namespace

std::string TimelineHtml(const std::string &timeline, size_t index) {
  std::vector<Layout> layouts;
  std::vector<Frame> frames;
  std::string id = "tl" + std::to_string(index);
  for (const std::string &line : Split(timeline, '\n')) {
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "L" && f.size() >= 3) {
      Layout l;
      l.path = f[1];
      l.names = f[2];
      std::unique_ptr<sim::Interlocking> il = sim::LoadLayout(l.path, &l.err);
      if (il) l.json = sim::view::LayoutJson(*il, l.path, 0);
      layouts.push_back(std::move(l));
    } else if (f[0] == "S" && f.size() >= 5) {
      Frame fr;
      fr.where = f[1];
      fr.failed = f[2] == "1";
      fr.states = f[3];
      fr.text = line.substr(f[0].size() + f[1].size() + f[2].size() + f[3].size() + 4);
      fr.layout = (int)layouts.size() - 1;
      frames.push_back(fr);
    }
  }
  if (frames.empty()) return "";
  size_t shown = frames.size() - 1;
  for (size_t i = frames.size(); i-- > 0;)
    if (frames[i].failed) shown = i;
  std::string data, rules, inputs, labels, panels;
  for (size_t k = 0; k < layouts.size(); k++)
    if (!layouts[k].json.empty())
      data += "<script type=\"application/json\" id=\"" + id + "-layout" + std::to_string(k) +
              "\">" +
              InScript(JsonObject()
                           .Add("layout", layouts[k].json)
                           .Add("relays", JsonString(layouts[k].names))
                           .Text()) +
              "</script>\n";
  for (size_t i = 0; i < frames.size(); i++) {
    const Frame &fr = frames[i];
    std::string n = id + "-" + std::to_string(i);
    rules += std::string(i ? "," : "") + "#" + n + ":checked~.frames>.f" + std::to_string(i);
    inputs += "<input type=\"radio\" name=\"" + id + "\" id=\"" + n + "\"" +
              (i == shown ? " checked" : "") + " aria-label=\"" + XmlAttribute(fr.where) + "\"/>";
    labels += "<li><label for=\"" + n + "\"" + (fr.failed ? " class=\"failing\"" : "") + ">" +
              (fr.failed ? "\u25b6 " : "") + Html(fr.where + ": " + fr.text) + "</label></li>\n";
    std::string panel = "<div class=\"frame f" + std::to_string(i) + "\"><div class=\"where\">" +
                        (fr.failed ? "\u25b6 " : "") + Html(fr.where + ": " + fr.text) + "</div>";
    const Layout *l = fr.layout >= 0 ? &layouts[(size_t)fr.layout] : nullptr;
    std::vector<std::string> names = l ? Split(l->names, ' ') : std::vector<std::string>();
    if (l && names.size() == fr.states.size()) {
      if (!l->json.empty())
        panel += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"schematic\" id=\"" + n +
                 "-svg\" role=\"img\" aria-label=\"" +
                 XmlAttribute(l->path + " after " + fr.where) + "\" data-layout=\"" + id +
                 "-layout" + std::to_string(fr.layout) + "\" data-bits=\"" + fr.states +
                 "\"><g class=\"drawing\"></g></svg>";
      else
        panel += "<p class=\"note\">No drawing: " + Html(l->err) + "</p>";
      // The relays it picked and dropped, against the line before on the same layout.
      const Frame *before = i > 0 && frames[i - 1].layout == fr.layout ? &frames[i - 1] : nullptr;
      std::string up, down;
      for (size_t r = 0; before && before->states.size() == fr.states.size() && r < names.size();
           r++)
        if (before->states[r] != fr.states[r]) (fr.states[r] == '1' ? up : down) += " " + names[r];
      std::string changed = !before                      ? "the layout as loaded"
                            : up.empty() && down.empty() ? "no relay changed"
                                                         : "";
      if (!up.empty()) changed += "picked:" + up;
      if (!up.empty() && !down.empty()) changed += "; ";
      if (!down.empty()) changed += "dropped:" + down;
      panel += "<p class=\"changed\">" + Html(changed) + "</p>";
    } else {
      panel += "<p class=\"note\">No layout loaded.</p>";
    }
    panels += panel + "</div>\n";
  }
  rules += "{display:block}";
  for (size_t i = 0; i < frames.size(); i++)
    rules += std::string(i ? "," : "") + "#" + id + "-" + std::to_string(i) +
             ":checked~.lines label[for=" + id + "-" + std::to_string(i) + "]";
  rules += "{background:#ffe08a;outline:2px solid #8a6d00}";
  return "<h3>Timeline</h3>\n<p class=\"note\">The layout after each line. Choose a line, then "
         "step with the arrow keys; the failing lines are marked \u25b6.</p>\n" +
         data + "<div class=\"timeline\" id=\"" + id + "\"><style>" + rules + "</style>" + inputs +
         "\n<ol class=\"lines\">\n" + labels + "</ol>\n<div class=\"frames\">\n" + panels +
         "</div></div>\n";
}

std::string TimelineScript() {
  std::string js;
  for (size_t i = 0; i < sim::view::kDrawingAssetsCount; i++)
    js.append(reinterpret_cast<const char *>(sim::view::kDrawingAssets[i].data),
              sim::view::kDrawingAssets[i].size);
  return "<script>\n" + js + "</script>\n<script>\n'use strict';\n" + kTimelineScript +
         "</script>\n";
}
