// The coverage page: one file with no outside references, so it opens from a CI artefact.
#include "platform/portable/json_text.h"
#include "sim/host/host.h"
#include "sim/layout/loader.h"
#include "sim/model/coverage.h"
#include "sim/view/assets.h"
#include "sim/view/snapshot.h"
#include "tools/qelco-test/coverage.h"
#include "tools/qelco-test/junit.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace {

// The page's text is escaped as the JUnit report's is (markup characters, and bytes that are
// not UTF-8), which HTML reads the same way.
std::string Escaped(const std::string &s) { return XmlText(s); }

// How much of an element's items were covered: each class is told apart by colour and by
// its stroke's width and dash, so the page reads without colour vision too.
const char *Grade(int covered, int total) {
  // An element with no items counts as full, so the drawing does not show it as a gap. One covered
  // of three gives part.
  if (total == 0 || covered == total) return "full";
  return covered == 0 ? "none" : "part";
}

// "routes" -> "route", for an item named on its own.
std::string Singular(const std::string &kind) {
  // Dropping only the s would give "switche".
  if (kind == "switches") return "switch";
  return !kind.empty() && kind.back() == 's' ? kind.substr(0, kind.size() - 1) : kind;
}

struct Tally {
  int covered = 0, total = 0;
};

// JSON text made safe inside a <script> element: "</" could end it early, and "\/" reads
// back as the same "/".
std::string InScript(std::string json) {
  for (size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at + 3))
    json.replace(at, 2, "<\\/");
  return json;
}

// The drawing of one layout, made by the page with the live view's own drawing module
// (draw.js) from the same layout object the view is sent, so it is laid out and drawn as
// the view draws it: every track, switch leg, switch, signal and exit graded by its own
// items (a leg by its switch's N or R). The data goes in an inert <script> element beside
// the <svg> it fills.
std::string Schematic(const LayoutCoverage &l, int index, bool *drawn, bool *beyond) {
  // Read as the simulator reads a layout: a regular file of at most kMaxLayoutBytes, never
  // waiting on a FIFO, so a merge input naming /dev/zero or a FIFO cannot hold the report.
  // Read once: what is drawn is the text whose digest was checked.
  std::string text, why;
  if (host::ReadWholeFile(l.path, sim::kMaxLayoutBytes, &text, &why) != host::ReadStatus::kOk)
    return "<p class=\"note\">No drawing: " + Escaped(l.path) + " cannot be read here.</p>\n";
  if (sim::TextDigest(text) != l.digest)
    return "<p class=\"note\">No drawing: " + Escaped(l.path) +
           " has changed since it was covered.</p>\n";
  std::string err;
  std::unique_ptr<sim::Interlocking> il = sim::ParseLayout(text, l.path, &err);
  if (!il) return "<p class=\"note\">No drawing: " + Escaped(err) + "</p>\n";
  if (il->sections().empty()) return "";

  std::map<std::string, Tally> tally;  // "tracks 102" -> its items; "switches 3 N" too
  for (const CoverageItem &it : l.items) {
    for (const std::string &key :
         {it.kind + " " + it.element, it.kind + " " + it.element + " " + it.what}) {
      Tally &t = tally[key];
      t.total++;
      if (it.covered()) t.covered++;
    }
  }
  auto grade = [&](const std::string &key) {
    const Tally &t = tally[key];
    return Grade(t.covered, t.total);
  };
  // Each element's grade by the number the drawing names it by: {"101":"full",...}.
  JsonWriter w;
  w.BeginObject().Key("layout").Json(sim::view::LayoutJson(*il, l.path, 0));
  w.Key("grades").BeginObject().Key("tracks").BeginObject();
  for (const auto &s : il->sections()) {
    std::string n = std::to_string(s.number);
    w.Key(n).String(grade("tracks " + n));
  }
  // A switch, and each of its legs by the position that sets it.
  const struct {
    const char *key, *items;
  } kSwitchParts[] = {{"switches", ""}, {"N", " N"}, {"R", " R"}};
  for (const auto &part : kSwitchParts) {
    w.End().Key(part.key).BeginObject();
    for (const auto &sw : il->switches()) {
      std::string n = std::to_string(sw.number);
      w.Key(n).String(grade("switches " + n + part.items));
    }
  }
  w.End().Key("signals").BeginObject();
  for (const auto &g : il->signals()) {
    std::string n = std::to_string(g.number);
    w.Key(n).String(grade("signals " + n));
  }
  w.End().Key("exits").BeginObject();
  for (const auto &x : il->exits()) {
    std::string n = std::to_string(x.number);
    w.Key(n).String(grade("exits " + n));
  }
  // An overlap by its exit, a diamond by its two tracks as the drawing names it ("105-502").
  w.End().Key("overlaps").BeginObject();
  for (const auto &x : il->exits()) {
    if (x.overlap == sim::kNone) continue;
    *beyond = true;
    std::string n = std::to_string(x.number);
    w.Key(n).String(grade("overlaps " + n));
  }
  w.End().Key("crossings").BeginObject();
  for (const auto &t : il->sections()) {
    if (t.crossing == sim::kNone) continue;
    *beyond = true;
    int a = t.number, b = il->sections()[t.crossing].number;
    if (a > b) continue;
    w.Key(std::to_string(a) + "-" + std::to_string(b))
        .String(grade("crossings " + std::to_string(a) + "/" + std::to_string(b)));
  }
  w.End().End().End();
  const std::string &data = w.Text();
  std::string id = "layout-" + std::to_string(index);
  *drawn = true;
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"schematic\" id=\"" + id +
         "\" role=\"img\" aria-label=\"coverage of " + XmlAttribute(l.path) +
         "\"><g class=\"drawing\"></g></svg>\n<script type=\"application/json\" id=\"" + id +
         "-data\">" + InScript(data) + "</script>\n";
}

// Fills every schematic of the page from its data, with the drawing module before it.
const char kDrawScript[] =
    "for (const svg of document.querySelectorAll('svg.schematic')) {\n"
    "  const data = JSON.parse(document.getElementById(svg.id + '-data').textContent);\n"
    "  const g = drawWhole(data.layout, svg.querySelector('.drawing')), b = g.box;\n"
    "  svg.setAttribute('viewBox', b.x + ' ' + b.y + ' ' + b.w + ' ' + b.h);\n"
    "  svg.setAttribute('width', Math.round(b.w * 1.6));\n"
    "  const grade = (node, kind, value, title) => {\n"
    "    if (!node) return;\n"
    "    node.classList.add(kind, value);\n"
    "    el('title', {}, node).textContent = title + ': ' + {full: 'every item covered',\n"
    "      part: 'some items covered', none: 'nothing covered'}[value];\n"
    "  };\n"
    "  const gr = data.grades;\n"
    "  for (const [n, e] of g.sections) grade(e.node, 'track', gr.tracks[n], 'track ' + n);\n"
    "  for (const [n, e] of g.switches) grade(e.node, 'switch', gr.switches[n], 'switch ' + n);\n"
    "  for (const [n, e] of g.signals) grade(e.node, 'signal', gr.signals[n], 'signal ' + n);\n"
    "  for (const [n, e] of g.exits) grade(e.node, 'exit', gr.exits[n], 'exit ' + n);\n"
    "  for (const [n, e] of g.overlaps)\n"
    "    grade(e.node, 'ovl', gr.overlaps[n], 'overlap beyond exit ' + n);\n"
    "  for (const [k, e] of g.crossings)\n"
    "    grade(e.node, 'xing', gr.crossings[k], 'diamond of tracks ' + k.replace('-', ' and '));\n"
    "  for (const [n, legs] of g.legs)\n"
    "    for (const leg of legs)\n"
    "      grade(leg.node, 'leg', gr[leg.leg][n], 'switch ' + n + ' ' + leg.leg);\n"
    "}\n";

// The page's own look, a light one; the shapes are the view's (draw.js), each graded by
// colour and by its stroke's width and dash, so the page reads without colour vision too.
const char kStyle[] =
    "body{font:15px/1.4 sans-serif;margin:1.5em;color:#1b1b1b;background:#fff}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:2em}"
    "pre{background:#f4f4f4;padding:.6em;white-space:pre-wrap}"
    ".note{color:#555}"
    "svg{display:block;max-width:100%;height:auto;background:#fbfbfb;border:1px solid #ddd}"
    ".sec{stroke-linecap:butt}"
    ".sec.full{stroke:#1a7f37;stroke-width:6}"
    ".sec.part{stroke:#b25e00;stroke-width:4;stroke-dasharray:10 5}"
    ".sec.none{stroke:#c62828;stroke-width:3;stroke-dasharray:2 5}"
    ".link{stroke:#8a8f96;stroke-width:2}"
    ".leg.full{stroke:#1a7f37;stroke-width:3}"
    ".leg.none{stroke:#c62828;stroke-width:2;stroke-dasharray:2 3}"
    ".sw circle{stroke-width:1.5}"
    ".switch.full circle,.signal.full .lamp,.exit.full .button{fill:#1a7f37;stroke:#1a7f37}"
    ".switch.part circle,.signal.part .lamp,.exit.part .button{fill:#fff;stroke:#b25e00;"
    "stroke-width:3}"
    ".switch.none circle,.signal.none .lamp,.exit.none .button{fill:#fff;stroke:#c62828;"
    "stroke-width:1.5;stroke-dasharray:2 2}"
    ".switch.full text{fill:#fff}.sw text{font-size:9px;text-anchor:middle;"
    "dominant-baseline:central}"
    ".sw .key,.sig .ring,.sig .pip,.sig .trainstop{display:none}"
    ".sig .post{stroke:#555;stroke-width:1.5}"
    ".sig text,.exit text{font-size:10px;dominant-baseline:central;fill:#1b1b1b}"
    ".sig text.before,.exit text.before{text-anchor:end}"
    ".sig text.after,.exit text.after{text-anchor:start}"
    ".sec-label{font-size:10px;text-anchor:middle;dominant-baseline:central;fill:#333}"
    ".hit{fill:none;stroke:none}"
    ".ovl{fill:none;stroke-dasharray:10 5}"
    ".ovl.full{stroke:#1a7f37;stroke-width:2}.ovl.part{stroke:#b25e00;stroke-width:1.5}"
    ".ovl.none{stroke:#c62828;stroke-width:1.5;stroke-dasharray:2 3}"
    ".xing .crossing{stroke:#555;stroke-width:1;stroke-dasharray:2 3}"
    ".xing .diamond{fill:none}.xing.full .diamond{stroke:#1a7f37;stroke-width:2.5}"
    ".xing.part .diamond{stroke:#b25e00;stroke-width:2;stroke-dasharray:3 2}"
    ".xing.none .diamond{stroke:#c62828;stroke-width:1.5;stroke-dasharray:2 2}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .6em;"
    "text-align:left}"
    ".key span{display:inline-block;margin-right:1.5em}";

// The drawing module, as the view serves it.
std::string DrawingModule() {
  std::string js;
  for (size_t i = 0; i < sim::view::kDrawingAssetsCount; i++)
    js.append(reinterpret_cast<const char *>(sim::view::kDrawingAssets[i].data),
              sim::view::kDrawingAssets[i].size);
  return js;
}

}  // namespace

std::string CoverageHtml(const CoverageSet &set) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Interlocking coverage</title><style>" +
      std::string(kStyle) + "</style></head><body>\n<h1>Interlocking coverage</h1>\n";
  std::string body;
  if (set.layouts.empty()) body += "<p>No scenario loaded a layout.</p>\n";
  bool drawn = false, beyond = false;
  int index = 0;
  for (const LayoutCoverage &l : set.layouts) {
    CoverageSet one;
    one.layouts.push_back(l);
    body += "<h2>" + Escaped(l.path) + "</h2>\n<pre>" + Escaped(CoverageSummary(one)) + "</pre>\n" +
            Schematic(l, index++, &drawn, &beyond);
    body += "<table><tr><th>item</th><th>first covered by</th></tr>\n";
    for (const CoverageItem &it : l.items)
      if (it.covered())
        body += "<tr><td>" + Escaped(Singular(it.kind) + " " + it.element + " " + it.what) +
                "</td><td>" + Escaped(it.line) + " (" + Escaped(it.scenario) + ")</td></tr>\n";
    body += "</table>\n";
  }
  // The key names the marks of overlaps and diamonds only where a drawing has them.
  html +=
      "<p class=\"key\"><span>solid, thick, green: every item covered</span>"
      "<span>dashed, amber: some items covered</span>"
      "<span>dotted, thin, red: nothing covered</span>";
  if (beyond)
    html +=
        "<span>a line of long dashes beside the track: the overlap beyond an exit</span>"
        "<span>a small diamond: where the two tracks of a diamond cross</span>";
  html += "</p>\n" + body;
  // The drawings are made by script, only where there is one to make.
  if (drawn)
    html += "<script>\n" + DrawingModule() + "</script>\n<script>\n'use strict';\n" + kDrawScript +
            "</script>\n";
  return html + "</body></html>\n";
}
