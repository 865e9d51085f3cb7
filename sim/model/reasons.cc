#include "sim/model/reasons.h"

namespace sim {

namespace {

std::string Track(const Section &s) { return "track " + std::to_string(s.number); }
std::string SwitchName(const Switch &w) { return "switch " + std::to_string(w.number); }

// ---- What keeps a route from being set -------------------------------------------------
// A cause looks at one section of the route, or at one switch the route needs in the other
// position, and answers the phrase that says what stands in the way, or "". Sections are
// looked at in route order, each through every section cause, then the switches.

using SectionCause = std::string (*)(const Interlocking &il, const Section &s);
using SwitchCause = std::string (*)(const Interlocking &il, const Switch &w);

std::string SectionOccupied(const Interlocking &, const Section &s) {
  return s.Occupied() ? Track(s) + " is occupied" : "";
}

std::string SectionInRoute(const Interlocking &il, const Section &s) {
  return s.setRoute != kNone ? Track(s) + " is in route " + il.RouteName(s.setRoute) : "";
}

std::string SwitchLocked(const Interlocking &il, const Switch &w) {
  return w.lockedBy != kNone ? SwitchName(w) + " is locked in route " + il.RouteName(w.lockedBy)
                             : "";
}

std::string SwitchHeld(const Interlocking &, const Switch &w) {
  return w.held ? SwitchName(w) + " is held by its key" : "";
}

std::string SwitchUnderTrain(const Interlocking &il, const Switch &w) {
  const Section &s = il.sections()[w.section];
  return s.Occupied() ? SwitchName(w) + " is under a train on " + Track(s) : "";
}

const SectionCause kSectionCauses[] = {SectionOccupied, SectionInRoute};
const SwitchCause kSwitchCauses[] = {SwitchLocked, SwitchHeld, SwitchUnderTrain};

std::string Number(int n) { return std::to_string(n); }

}  // namespace

std::string RouteObstacle(const Interlocking &il, int r) {
  const Route &rt = il.routes()[r];
  for (int s : rt.sections)
    for (SectionCause cause : kSectionCauses) {
      std::string why = cause(il, il.sections()[s]);
      if (!why.empty()) return why;
    }
  for (const SwitchNeed &n : rt.switches) {
    const Switch &w = il.switches()[n.sw];
    if (w.reverse == n.reverse) continue;  // lies (or moves) where the route needs it
    for (SwitchCause cause : kSwitchCauses) {
      std::string why = cause(il, w);
      if (!why.empty()) return why;
    }
  }
  return il.OverlapBlocker(r);
}

std::string UnlitRoutes(const Interlocking &il, int sig) {
  std::string text;
  for (int r : il.signals()[sig].routes) {
    std::string why = RouteObstacle(il, r);
    if (why.empty()) continue;
    text += (text.empty() ? "route " : "; route ") + il.RouteName(r) + ": " + why;
  }
  return text;
}

std::string WhyNothingLit(const Interlocking &il, int sig) {
  const Signal &g = il.signals()[sig];
  std::string name = "Signal " + Number(g.number);
  if (g.route != kNone) return name + " has route " + il.RouteName(g.route) + " set";
  if (g.routes.empty()) return name + " has no route";
  return name + " lit no exit: " + UnlitRoutes(il, sig);
}

std::string WhyNotLit(const Interlocking &il, int x) {
  std::string text;
  for (size_t r = 0; r < il.routes().size(); r++) {
    const Route &rt = il.routes()[r];
    if (rt.exit != x) continue;
    const Signal &g = il.signals()[rt.signal];
    std::string why;
    if (g.route != kNone)
      why = "signal " + Number(g.number) + " has route " + il.RouteName(g.route) + " set";
    else if (g.lit.empty())
      why = "signal " + Number(g.number) + " is not initiated";
    else
      why = RouteObstacle(il, (int)r);
    if (why.empty())
      why = "the way was not clear when signal " + Number(g.number) + " was initiated";
    text += (text.empty() ? "route " : "; route ") + il.RouteName((int)r) + ": " + why;
  }
  std::string name = "Exit " + Number(il.exits()[x].number) + " is not lit";
  return text.empty() ? name + ": no route ends at it" : name + ": " + text;
}

}  // namespace sim
