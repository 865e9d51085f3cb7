#include "tools/qelco-test/timeline.h"

#include "platform/portable/ascii.h"
#include "sim/layout/loader.h"
#include "tools/qelco-test/junit.h"
#include "tools/qelco-test/schematic_svg.h"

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
  std::string path;
  std::vector<std::string> names;
  std::unique_ptr<sim::Interlocking> il;
  std::string err;
};

// How the page paints each element from its relays: a track occupied, routed or clear; a
// switch by its detection and its lock; a signal by its aspect; an exit lit or dark.
std::string ClassOf(const std::map<std::string, bool> &picked, const char *kind, int number) {
  auto is = [&](const char *letters) {
    auto it = picked.find(std::to_string(number) + letters);
    return it != picked.end() && it->second;
  };
  std::string k = kind;
  if (k == "tracks") return !is("TR") ? "occupied" : is("RR") ? "routed" : "clear";
  if (k == "switches")
    return std::string(is("NWK")   ? "normal"
                       : is("RWK") ? "reverse"
                                   : "moving") +
           (is("LK") ? " locked" : "");
  if (k == "signals") return is("HR") ? "proceed" : is("COR") ? "callon" : "stop";
  return is("NXR") ? "lit" : "dark";
}

}  // namespace

std::string TimelineHtml(const std::string &timeline, size_t index) {
  std::vector<Layout> layouts;
  std::vector<Frame> frames;
  for (const std::string &line : Split(timeline, '\n')) {
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "L" && f.size() >= 3) {
      Layout l;
      l.path = f[1];
      l.names = Split(f[2], ' ');
      l.il = sim::LoadLayout(l.path, &l.err);
      layouts.push_back(std::move(l));
    } else if (f[0] == "S" && f.size() >= 5) {
      Frame fr;
      fr.where = f[1];
      fr.failed = f[2] == "1";
      fr.states = f[3];
      fr.text = line.substr(line.find('\t', line.find('\t', line.find('\t', 2) + 1) + 1) + 1);
      fr.layout = (int)layouts.size() - 1;
      frames.push_back(fr);
    }
  }
  if (frames.empty()) return "";
  std::string id = "tl" + std::to_string(index);
  size_t shown = frames.size() - 1;
  for (size_t i = frames.size(); i-- > 0;)
    if (frames[i].failed) shown = i;
  std::string rules, inputs, labels, panels;
  for (size_t i = 0; i < frames.size(); i++) {
    const Frame &fr = frames[i];
    std::string n = id + "-" + std::to_string(i);
    rules += std::string(i ? "," : "") + "#" + n + ":checked~.frames>.f" + std::to_string(i);
    inputs += "<input type=\"radio\" name=\"" + id + "\" id=\"" + n + "\"" +
              (i == shown ? " checked" : "") + " aria-label=\"" + XmlAttribute(fr.where) + "\"/>";
    labels += "<li><label for=\"" + n + "\"" + (fr.failed ? " class=\"failing\"" : "") + ">" +
              (fr.failed ? "\u25b6 " : "") + Html(fr.where + ": " + fr.text) + "</label></li>\n";
    // The relays as they stood after the line, and those it changed.
    std::string panel = "<div class=\"frame f" + std::to_string(i) + "\"><div class=\"where\">" +
                        (fr.failed ? "\u25b6 " : "") + Html(fr.where + ": " + fr.text) + "</div>";
    const Layout *l = fr.layout >= 0 ? &layouts[(size_t)fr.layout] : nullptr;
    if (l && l->names.size() == fr.states.size()) {
      std::map<std::string, bool> picked;
      for (size_t r = 0; r < l->names.size(); r++) picked[l->names[r]] = fr.states[r] == '1';
      if (l->il)
        panel += SchematicSvg(*l->il, fr.where, [&](const char *kind, int number) {
          return ClassOf(picked, kind, number);
        });
      else
        panel += "<p class=\"note\">No drawing: " + Html(l->err) + "</p>";
      const Frame *before = i > 0 && frames[i - 1].layout == fr.layout ? &frames[i - 1] : nullptr;
      std::string up, down;
      for (size_t r = 0; before && r < l->names.size(); r++) {
        if (before->states.size() != fr.states.size() || before->states[r] == fr.states[r])
          continue;
        (fr.states[r] == '1' ? up : down) += " " + l->names[r];
      }
      panel += "<p class=\"changed\">" +
               std::string(!before                      ? "the layout as loaded"
                           : up.empty() && down.empty() ? "no relay changed"
                                                        : "") +
               (up.empty() ? "" : "picked:" + Html(up)) +
               (!up.empty() && !down.empty() ? "; " : "") +
               (down.empty() ? "" : "dropped:" + Html(down)) + "</p>";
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
         "step with the arrow keys; the failing lines are marked \u25b6.</p>\n"
         "<div class=\"timeline\" id=\"" +
         id + "\"><style>" + rules + "</style>" + inputs + "\n<ol class=\"lines\">\n" + labels +
         "</ol>\n<div class=\"frames\">\n" + panels + "</div></div>\n";
}
