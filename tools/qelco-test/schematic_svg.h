// A layout drawn as an SVG the way the live view lays it out (sim/view/schematic.h): its
// tracks, with its switches, signals and exits at the section ends they stand at. The pages
// that draw layouts (coverage, the report's timeline) say how each element is painted
// through a class of their own.
#ifndef TOOLS_QELCO_TEST_SCHEMATIC_SVG_H
#define TOOLS_QELCO_TEST_SCHEMATIC_SVG_H

#include "sim/model/interlocking.h"

#include <functional>
#include <string>

// The class of one element: kind is "tracks", "switches", "signals" or "exits".
using ElementClass = std::function<std::string(const char *kind, int number)>;

// The drawing, "" for a layout without a track; `label` names it to a screen reader.
std::string SchematicSvg(const sim::Interlocking &il, const std::string &label,
                         const ElementClass &classOf);

#endif  // TOOLS_QELCO_TEST_SCHEMATIC_SVG_H
