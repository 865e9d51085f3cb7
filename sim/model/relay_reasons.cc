// Why each kind of relay stands as it does, one entry per kind, for a report that must say
// more than "term 12DR FALSE": what holds a signal at stop, which points are still moving,
// what occupies a track. A kind without an entry is stated without a reason.
#include "sim/model/reasons.h"
#include "sim/model/relays.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace sim {

namespace {

std::string Number(int n) { return std::to_string(n); }

std::string Seconds(double s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

std::string SwitchState(const Switch &w) {
  std::string name = "switch " + Number(w.number);
  const char *to = w.reverse ? "reverse" : "normal";
  if (w.detectionLost) return name + " has lost its detection";
  if (w.moving) return name + " is moving to " + to + ", " + Seconds(w.moveLeft) + " left";
  return name + " lies " + to;
}

// The points route r counts as not detected in place: its own, its overlap's while set, and
// its flank points, each moving or without detection; "" when none.
std::string UndetectedPoints(const Interlocking &il, int r) {
  const Route &rt = il.routes()[r];
  std::string why;
  auto add = [&](const std::vector<SwitchNeed> &needs) {
    for (const SwitchNeed &n : needs) {
      const Switch &w = il.switches()[n.sw];
      if (w.moving || w.detectionLost) why += (why.empty() ? "" : "; ") + SwitchState(w);
    }
  };
  add(rt.switches);
  if (rt.overlapSet) add(il.OverlapOf(r)->switches);
  add(rt.flank);
  return why;
}

// The signal standing at the exit of route r, or kNone.
int SignalAhead(const Interlocking &il, int r) {
  const ExitLight &e = il.exits()[il.routes()[r].exit];
  return il.sections()[e.section].ends[e.dir].signal;
}

// What keeps signal sig from showing a proceed aspect, or "" when nothing does.
std::string HeldAtStop(const Interlocking &il, int sig) {
  const Signal &g = il.signals()[sig];
  if (g.route == kNone)
    return g.lit.empty() ? "no route from it is set" : "its exits are lit, but no route is set";
  const Route &rt = il.routes()[g.route];
  std::string route = "route " + il.RouteName(g.route);
  if (g.approachLocked)
    return route + " is approach locked after a Cancel, " + Seconds(g.releaseLeft) +
           " of its time release left";
  if (rt.passed) return "a train has passed it into " + route;
  std::string why = UndetectedPoints(il, g.route);
  if (!why.empty()) return route + " is set, " + why;
  int ahead = SignalAhead(il, g.route);
  if (ahead != kNone && il.LampFailed(ahead))
    return route + " is set, and a lamp of signal " + Number(il.signals()[ahead].number) +
           " ahead has failed";
  for (int s : rt.sections)
    if (il.sections()[s].Occupied())
      why += (why.empty() ? "" : ", ") + std::string("track ") + Number(il.sections()[s].number);
  if (!why.empty()) return route + " is set, " + why + " in it occupied";
  if (!rt.overlapSet && il.OverlapOf(g.route))
    return route + " is set, but its overlap beyond exit " + Number(il.exits()[rt.exit].number) +
           " has been released";
  if (g.lampsOut) return "a lamp of it has failed";
  return route + " is set, but the signal ahead or an overlap holds it";
}

std::string Aspect(const Interlocking &il, int sig) {
  return "signal " + Number(il.signals()[sig].number) + " shows " + il.Aspect(sig);
}

// The reason a signal's aspect relay stands as it does: its aspect, and what keeps it at stop.
std::string AspectReason(const Interlocking &il, int sig, bool) {
  std::string aspect = il.Aspect(sig), text = Aspect(il, sig);
  if (aspect != "STOP" && aspect != "DARK") return text;
  std::string why = HeldAtStop(il, sig);
  return why.empty() ? text : text + ": " + why;
}

// The clear relay's: as the aspect's, and what holds the signal at APPROACH.
std::string ClearReason(const Interlocking &il, int sig, bool picked) {
  std::string aspect = il.Aspect(sig), text = Aspect(il, sig);
  if (aspect == "APPROACH") {
    const ExitLight &e = il.exits()[il.routes()[il.signals()[sig].route].exit];
    int next = il.sections()[e.section].ends[e.dir].signal;
    return text + (next == kNone ? ": no signal stands at exit " + Number(e.number)
                                 : ": " + Aspect(il, next) + " ahead");
  }
  return AspectReason(il, sig, picked);
}

std::string InitiatedReason(const Interlocking &il, int sig, bool picked) {
  const Signal &g = il.signals()[sig];
  std::string name = "signal " + Number(g.number);
  if (g.route != kNone) return name + " has route " + il.RouteName(g.route) + " set";
  if (!picked) return name + " is not initiated";
  std::string exits;
  for (int x : g.lit) exits += " " + Number(il.exits()[x].number);
  return name + " lit exit" + exits;
}

std::string RouteSetReason(const Interlocking &il, int sig, bool picked) {
  const Signal &g = il.signals()[sig];
  if (g.route == kNone) return "no route from signal " + Number(g.number) + " is set";
  std::string route = "route " + il.RouteName(g.route);
  if (picked) return route + " is set, its points detected";
  return route + " is set, " + UndetectedPoints(il, g.route);
}

std::string FleetReason(const Interlocking &il, int sig, bool picked) {
  return "signal " + Number(il.signals()[sig].number) + (picked ? " is" : " is not") + " fleeted";
}

std::string ApproachReason(const Interlocking &il, int sig, bool picked) {
  const Signal &g = il.signals()[sig];
  if (picked) return "signal " + Number(g.number) + " is not approach locked";
  return "route " + il.RouteName(g.route) + " is approach locked, " + Seconds(g.releaseLeft) +
         " of its time release left";
}

std::string LitReason(const Interlocking &il, int x, bool picked) {
  const ExitLight &e = il.exits()[x];
  std::string name = "exit " + Number(e.number);
  if (!picked) return WhyNotLit(il, x);
  if (e.routesEnding > 0) return "a set route ends at " + name;
  return name + " is lit by signal " + Number(il.signals()[e.litBy.back()].number);
}

std::string EndsReason(const Interlocking &il, int x, bool picked) {
  std::string name = "exit " + Number(il.exits()[x].number);
  return picked ? "a set route ends at " + name : "no set route ends at " + name;
}

std::string DetectionReason(const Interlocking &il, int w, bool) {
  return SwitchState(il.switches()[w]);
}

std::string LockReason(const Interlocking &il, int sw, bool picked) {
  const Switch &w = il.switches()[sw];
  std::string name = "switch " + Number(w.number);
  return picked ? name + " is locked in route " + il.RouteName(w.lockedBy)
                : name + " is locked by no set route";
}

std::string KeyReason(const Interlocking &il, int sw, bool picked) {
  return "the key of switch " + Number(il.switches()[sw].number) +
         (picked ? " is held" : " is not held");
}

std::string TrackReason(const Interlocking &il, int s, bool picked) {
  const Section &sec = il.sections()[s];
  std::string name = "track " + Number(sec.number);
  if (picked) return name + " is clear";
  std::string by;
  if (sec.trains > 0) by = "a train";
  if (sec.handOccupied) by += std::string(by.empty() ? "" : " and ") + "hand";
  if (sec.failed) by += std::string(by.empty() ? "" : " and ") + "its failed track circuit";
  return name + " is occupied by " + by;
}

std::string RoutedReason(const Interlocking &il, int s, bool picked) {
  const Section &sec = il.sections()[s];
  std::string name = "track " + Number(sec.number);
  return picked ? name + " is in route " + il.RouteName(sec.setRoute)
                : name + " is in no set route";
}

// The set route that locks switch sw as a flank point, or for its overlap; kNone when none.
int LockingRoute(const Interlocking &il, int sw, bool flank) {
  for (int r : il.switches()[sw].lockers) {
    const Overlap *o = il.OverlapOf(r);
    const std::vector<SwitchNeed> *needs =
        flank ? &il.routes()[r].flank : (il.routes()[r].overlapSet && o ? &o->switches : nullptr);
    if (needs == nullptr) continue;
    for (const SwitchNeed &n : *needs)
      if (n.sw == sw) return r;
  }
  return kNone;
}

std::string OverlapSetReason(const Interlocking &il, int x, bool picked) {
  std::string name = "exit " + Number(il.exits()[x].number);
  if (!picked) return "no set route to " + name + " holds its overlap";
  return "the overlap beyond " + name + " is locked with route " +
         il.RouteName(il.sections()[il.exits()[x].section].setRoute);
}

std::string StandingReason(const Interlocking &il, int x, bool picked) {
  if (!picked)
    return "no train stands in the last section of a route set to exit " +
           Number(il.exits()[x].number);
  return "a train stands in the last section of route " +
         il.RouteName(il.sections()[il.exits()[x].section].setRoute);
}

std::string OverlapLockReason(const Interlocking &il, int sw, bool picked) {
  std::string name = "switch " + Number(il.switches()[sw].number);
  return picked ? name + " is locked by the overlap of route " +
                      il.RouteName(LockingRoute(il, sw, false))
                : name + " is locked by no set overlap";
}

std::string FlankLockReason(const Interlocking &il, int sw, bool picked) {
  std::string name = "switch " + Number(il.switches()[sw].number);
  return picked ? name + " is locked as a flank point of route " +
                      il.RouteName(LockingRoute(il, sw, true))
                : name + " is a flank point of no set route";
}

std::string OverlapTrackReason(const Interlocking &il, int s, bool picked) {
  const Section &sec = il.sections()[s];
  std::string name = "track " + Number(sec.number);
  return picked ? name + " is in the overlap of route " + il.RouteName(sec.overlapOf)
                : name + " is in no set overlap";
}

std::string CrossingReason(const Interlocking &il, int s, bool picked) {
  const Section &o = il.sections()[il.sections()[s].crossing];
  std::string name = "track " + Number(o.number) + " across it";
  if (picked) return name + " is clear and in no set route or overlap";
  if (o.Occupied()) return name + " is occupied";
  if (o.setRoute != kNone) return name + " is in route " + il.RouteName(o.setRoute);
  return name + " is in the overlap of route " + il.RouteName(o.overlapOf);
}

using Reason = std::string (*)(const Interlocking &il, int idx, bool picked);

const struct {
  const char *letters;
  char kind;  // G signal, X exit light, W switch, T track
  Reason reason;
} kReasons[] = {
    {"HR", 'G', AspectReason},     {"DR", 'G', ClearReason},
    {"COR", 'G', AspectReason},    {"INR", 'G', InitiatedReason},
    {"RSR", 'G', RouteSetReason},  {"FLR", 'G', FleetReason},
    {"ASR", 'G', ApproachReason},  {"NXR", 'X', LitReason},
    {"ESR", 'X', EndsReason},      {"NWK", 'W', DetectionReason},
    {"RWK", 'W', DetectionReason}, {"LK", 'W', LockReason},
    {"HK", 'W', KeyReason},        {"TR", 'T', TrackReason},
    {"RR", 'T', RoutedReason},     {"OVR", 'X', OverlapSetReason},
    {"BTR", 'X', StandingReason},  {"OLK", 'W', OverlapLockReason},
    {"FLK", 'W', FlankLockReason}, {"OLR", 'T', OverlapTrackReason},
    {"CXR", 'T', CrossingReason},
};

}  // namespace

std::string RelayReason(const Interlocking &il, const std::string &name, std::string *err) {
  bool picked = false;
  if (!RelayState(il, name, &picked, err)) return "";
  size_t digits = 0;
  while (digits < name.size() && isdigit((unsigned char)name[digits])) digits++;
  std::string letters;
  for (size_t i = digits; i < name.size(); i++) letters += (char)toupper((unsigned char)name[i]);
  int number = atoi(name.substr(0, digits).c_str());
  std::string text = name + (picked ? " is picked" : " is dropped");
  for (const auto &r : kReasons) {
    if (letters != r.letters) continue;
    int idx = r.kind == 'G'   ? il.FindSignal(number)
              : r.kind == 'X' ? il.FindExit(number)
              : r.kind == 'W' ? il.FindSwitch(number)
                              : il.FindSection(number);
    return text + ": " + r.reason(il, idx, picked);
  }
  return text;
}

std::string TrainPlace(const Interlocking &il, const Train &t) {
  std::string text = "train " + Number(t.number);
  if (t.occupies.empty()) return text + " is on no track";
  const Section &s = il.sections()[t.occupies.front()];
  double fromDown = t.dir == kUp ? t.head : s.length - t.head;
  char where[96];
  snprintf(where, sizeof where, " on track %d, its head %.1f m from the down end, heading %s",
           s.number, fromDown, t.dir == kUp ? "up" : "down");
  text += where;
  const char *state = t.tripped    ? ", tripped"
                      : t.halted   ? ", halted"
                      : t.waiting  ? ", waiting at a signal at stop"
                      : t.atBuffer ? ", at the end of the line"
                                   : "";
  char speed[48];
  snprintf(speed, sizeof speed, " at %.2f m/s", t.ActualSpeed());
  return text + speed + state;
}

}  // namespace sim
