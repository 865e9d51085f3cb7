// The coverage page: one file with no outside references, so it opens from a CI artefact.
#include "sim/layout/loader.h"
#include "sim/model/coverage.h"
#include "tools/qelco-test/coverage.h"
#include "tools/qelco-test/junit.h"
#include "tools/qelco-test/schematic_svg.h"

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
  if (total == 0 || covered == total) return "full";
  return covered == 0 ? "none" : "part";
}

// "routes" -> "route", for an item named on its own.
std::string Singular(const std::string &kind) {
  if (kind == "switches") return "switch";
  return !kind.empty() && kind.back() == 's' ? kind.substr(0, kind.size() - 1) : kind;
}

struct Tally {
  int covered = 0, total = 0;
};

// The drawing of one layout: its tracks as the live view lays them out, with its switches,
// signals and exits at the section ends they stand at, each graded by its own items.
std::string Schematic(const LayoutCoverage &l) {
  std::ifstream f(l.path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.good() && text.empty())
    return "<p class=\"note\">No drawing: " + Escaped(l.path) + " cannot be read here.</p>\n";
  if (sim::TextDigest(text) != l.digest)
    return "<p class=\"note\">No drawing: " + Escaped(l.path) +
           " has changed since it was covered.</p>\n";
  std::string err;
  std::unique_ptr<sim::Interlocking> il = sim::LoadLayout(l.path, &err);
  if (!il) return "<p class=\"note\">No drawing: " + Escaped(err) + "</p>\n";

  std::map<std::string, Tally> tally;  // "tracks 102" -> its items
  for (const CoverageItem &it : l.items) {
    Tally &t = tally[it.kind + " " + it.element];
    t.total++;
    if (it.covered()) t.covered++;
  }
  auto grade = [&](const std::string &key) {
    const Tally &t = tally[key];
    return Grade(t.covered, t.total);
  };

  return SchematicSvg(*il, "coverage of " + l.path, [&](const char *kind, int number) {
    return std::string(grade(std::string(kind) + " " + std::to_string(number)));
  });
}

const char kStyle[] =
    "body{font:15px/1.4 sans-serif;margin:1.5em;color:#1b1b1b;background:#fff}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:2em}"
    "pre{background:#f4f4f4;padding:.6em;white-space:pre-wrap}"
    ".note{color:#555}"
    "svg{max-width:100%;height:auto;background:#fbfbfb;border:1px solid #ddd}"
    "line.track{stroke-linecap:round}"
    "line.full{stroke:#1a7f37;stroke-width:6}"
    "line.part{stroke:#b25e00;stroke-width:4;stroke-dasharray:10 5}"
    "line.none{stroke:#c62828;stroke-width:3;stroke-dasharray:2 5}"
    "rect.full,circle.full{fill:#1a7f37;stroke:#1a7f37}"
    "rect.part,circle.part{fill:#fff;stroke:#b25e00;stroke-width:3}"
    "rect.none,circle.none{fill:#fff;stroke:#c62828;stroke-width:1.5;stroke-dasharray:2 2}"
    "text.label{font-size:11px;text-anchor:middle;fill:#333}text.side{text-anchor:start}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .6em;"
    "text-align:left}"
    ".key span{display:inline-block;margin-right:1.5em}";

}  // namespace

std::string CoverageHtml(const CoverageSet &set) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Interlocking coverage</title><style>" +
      std::string(kStyle) + "</style></head><body>\n<h1>Interlocking coverage</h1>\n";
  html +=
      "<p class=\"key\"><span>solid, thick, green: every item covered</span>"
      "<span>dashed, amber: some items covered</span>"
      "<span>dotted, thin, red: nothing covered</span></p>\n";
  if (set.layouts.empty()) html += "<p>No scenario loaded a layout.</p>\n";
  for (const LayoutCoverage &l : set.layouts) {
    CoverageSet one;
    one.layouts.push_back(l);
    html += "<h2>" + Escaped(l.path) + "</h2>\n<pre>" + Escaped(CoverageSummary(one)) + "</pre>\n" +
            Schematic(l);
    html += "<table><tr><th>item</th><th>first covered by</th></tr>\n";
    for (const CoverageItem &it : l.items)
      if (it.covered())
        html += "<tr><td>" + Escaped(Singular(it.kind) + " " + it.element + " " + it.what) +
                "</td><td>" + Escaped(it.line) + " (" + Escaped(it.scenario) + ")</td></tr>\n";
    html += "</table>\n";
  }
  return html + "</body></html>\n";
}
