// Where the page draws each track section: a straight stroke from its down end to its up end,
// the up direction running left to right. Worked out from the topology alone (the legs of a
// switch on rows of their own), or taken from the layout's hand placements where it has them.
#ifndef SIM_VIEW_SCHEMATIC_H
#define SIM_VIEW_SCHEMATIC_H

#include "sim/model/interlocking.h"

#include <vector>

namespace sim {
namespace view {

// Drawing units: rows are kRowHeight apart, room for a row of signals, exits and numbers
// below one line and another above the next; a placement's grid cell is kGridCell units.
const double kRowHeight = 60;
const double kGridCell = 20;

struct Stroke {
  double x1 = 0, y1 = 0;  // down end
  double x2 = 0, y2 = 0;  // up end
};

// One stroke per section, in the interlocking's section order.
std::vector<Stroke> DrawSections(const Interlocking &il);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_SCHEMATIC_H
