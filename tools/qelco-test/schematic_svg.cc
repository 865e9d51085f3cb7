#include "tools/qelco-test/schematic_svg.h"

#include "sim/view/schematic.h"
#include "tools/qelco-test/junit.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::string Num(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::string SchematicSvg(const sim::Interlocking &il, const std::string &label,
                         const ElementClass &classOf) {
  std::vector<sim::view::Stroke> strokes = sim::view::DrawSections(il);
  if (strokes.empty()) return "";
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  for (const auto &s : strokes) {
    minX = std::min({minX, s.x1, s.x2});
    maxX = std::max({maxX, s.x1, s.x2});
    minY = std::min({minY, s.y1, s.y2});
    maxY = std::max({maxY, s.y1, s.y2});
  }
  const double pad = 30;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + Num(minX - pad) + " " +
                    Num(minY - pad) + " " + Num(maxX - minX + 2 * pad) + " " +
                    Num(maxY - minY + 2 * pad) + "\" width=\"" +
                    Num(1.6 * (maxX - minX + 2 * pad)) + "\" role=\"img\" aria-label=\"" +
                    XmlAttribute(label) + "\">\n";
  const auto &sections = il.sections();
  auto endPoint = [&](int s, int end, double *x, double *y) {
    *x = end == sim::kDown ? strokes[s].x1 : strokes[s].x2;
    *y = end == sim::kDown ? strokes[s].y1 : strokes[s].y2;
  };
  for (size_t i = 0; i < sections.size(); i++) {
    const auto &s = strokes[i];
    std::string n = std::to_string(sections[i].number);
    svg += "<line class=\"track " + classOf("tracks", sections[i].number) + "\" x1=\"" + Num(s.x1) +
           "\" y1=\"" + Num(s.y1) + "\" x2=\"" + Num(s.x2) + "\" y2=\"" + Num(s.y2) +
           "\"><title>track " + n + "</title></line>\n";
    svg += "<text class=\"label\" x=\"" + Num((s.x1 + s.x2) / 2) + "\" y=\"" +
           Num((s.y1 + s.y2) / 2 - 8) + "\">" + n + "</text>\n";
  }
  for (const auto &w : il.switches()) {
    double x, y;
    endPoint(w.section, w.end, &x, &y);
    std::string n = std::to_string(w.number);
    svg += "<rect class=\"switch " + classOf("switches", w.number) + "\" x=\"" + Num(x - 5) +
           "\" y=\"" + Num(y - 5) + "\" width=\"10\" height=\"10\"><title>switch " + n +
           "</title></rect>\n";
    svg +=
        "<text class=\"label\" x=\"" + Num(x) + "\" y=\"" + Num(y + 20) + "\">" + n + "</text>\n";
  }
  for (const auto &g : il.signals()) {
    double x, y;
    endPoint(g.section, g.dir, &x, &y);
    x += g.dir == sim::kUp ? -10 : 10;
    std::string n = std::to_string(g.number);
    // Below the track, the number beside the light, clear of the track labels above.
    svg += "<circle class=\"signal " + classOf("signals", g.number) + "\" cx=\"" + Num(x) +
           "\" cy=\"" + Num(y + 10) + "\" r=\"5\"><title>signal " + n + "</title></circle>\n";
    svg += "<text class=\"label side\" x=\"" + Num(x + 8) + "\" y=\"" + Num(y + 14) + "\">" + n +
           "</text>\n";
  }
  for (const auto &e : il.exits()) {
    double x, y;
    endPoint(e.section, e.dir, &x, &y);
    x += e.dir == sim::kUp ? -10 : 10;
    std::string n = std::to_string(e.number);
    // Above the track, the number beside the lamp.
    svg += "<rect class=\"exit " + classOf("exits", e.number) + "\" x=\"" + Num(x - 4) + "\" y=\"" +
           Num(y - 18) + "\" width=\"8\" height=\"8\"><title>exit " + n + "</title></rect>\n";
    svg += "<text class=\"label side\" x=\"" + Num(x + 7) + "\" y=\"" + Num(y - 10) + "\">" + n +
           "</text>\n";
  }
  return svg + "</svg>\n";
}
