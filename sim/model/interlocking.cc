#include "sim/model/interlocking.h"

#include "sim/model/reasons.h"

#include <algorithm>

namespace sim {

int Interlocking::Next(int s, Dir end) const {
  const SectionEnd &e = sections_[s].ends[end];
  if (e.sw == kNone) return e.next;
  // The flag is the commanded position, so while the points are moving this already gives the leg
  // they are moving to.
  const Switch &w = switches_[e.sw];
  return w.reverse ? w.reverseLeg : w.normalLeg;
}

std::string Interlocking::RouteName(int r) const {
  return std::to_string(signals_[routes_[r].signal].number) + "-" +
         std::to_string(exits_[routes_[r].exit].number);
}

bool Interlocking::Initiate(int sig) {
  Signal &g = signals_[sig];
  if (g.route != kNone) return false;
  Darken(sig);
  for (int r : g.routes) {
    if (!RouteObstacle(*this, r).empty()) continue;
    int x = routes_[r].exit;
    g.lit.push_back(x);
    exits_[x].litBy.push_back(sig);
  }
  Changed();
  return !g.lit.empty();
}

void Interlocking::Darken(int sig) {
  Signal &g = signals_[sig];
  for (int x : g.lit) {
    auto &v = exits_[x].litBy;
    v.erase(std::remove(v.begin(), v.end(), sig), v.end());
  }
  g.lit.clear();
}

bool Interlocking::Exit(int x, std::string *err) {
  ExitLight &e = exits_[x];
  if (e.litBy.empty()) {
    if (e.routesEnding > 0) return true;  // its route is set already
    *err = "Exit " + std::to_string(e.number) + " is not lit";
    return false;
  }
  int sig = e.litBy.back();
  int r = kNone;
  for (int c : signals_[sig].routes)
    if (routes_[c].exit == x) r = c;
  std::string why = RouteObstacle(*this, r);
  if (!why.empty()) {
    *err = "Route " + RouteName(r) + " cannot be set now: " + why;
    return false;
  }
  Darken(sig);
  SetRoute(r);
  Changed();
  return true;
}

void Interlocking::SetRoute(int r) {
  Route &rt = routes_[r];
  rt.moving = 0;
  for (const SwitchNeed &n : rt.switches) {
    Move(n.sw, n.reverse);
    Lock(n.sw, r);
    if (switches_[n.sw].moving) rt.moving++;
    if (switches_[n.sw].detectionLost) rt.moving++;
  }
  for (int s : rt.sections) {
    sections_[s].setRoute = r;
    sections_[s].entered = false;
  }
  rt.set = true;
  rt.passed = false;
  rt.occupied = 0;
  rt.released = 0;
  signals_[rt.signal].route = r;
  exits_[rt.exit].routesEnding++;
  SetOverlapAndFlank(r);
}

void Interlocking::ReleaseSection(int r, int pos) {
  Route &rt = routes_[r];
  Section &sec = sections_[rt.sections[pos]];
  if (sec.setRoute != r) return;
  if (sec.Occupied()) rt.occupied--;
  sec.setRoute = kNone;
  sec.entered = false;
  rt.released++;
  // A switch is freed with the section at its releaseAt, so other routes can use it while the rest
  // of this route is still held.
  for (const SwitchNeed &n : rt.switches)
    if (n.releaseAt == pos) Unlock(n.sw, r);
  if (rt.released == (int)rt.sections.size()) ReleaseRoute(r);
}

void Interlocking::ReleaseRoute(int r) {
  Route &rt = routes_[r];
  if (!rt.set) return;
  ReleaseOverlap(r);
  ReleaseFlank(r);
  rt.set = false;
  for (int s : rt.sections)
    if (sections_[s].setRoute == r) {
      sections_[s].setRoute = kNone;
      sections_[s].entered = false;
    }
  for (const SwitchNeed &n : rt.switches) Unlock(n.sw, r);
  rt.passed = false;
  rt.occupied = 0;
  signals_[rt.signal].route = kNone;
  signals_[rt.signal].approachLocked = false;
  exits_[rt.exit].routesEnding--;
}

void Interlocking::Lock(int sw, int r) {
  Switch &w = switches_[sw];
  w.lockers.push_back(r);
  w.lockedBy = r;
}

void Interlocking::Unlock(int sw, int r) {
  Switch &w = switches_[sw];
  auto at = std::find(w.lockers.begin(), w.lockers.end(), r);
  if (at == w.lockers.end()) return;
  w.lockers.erase(at);
  if (w.detectionLost) routes_[r].moving--;
  w.lockedBy = w.lockers.empty() ? kNone : w.lockers.back();
}

// Sets the points moving towards a position (or there at once when they take no time).
// Points already moving that are sent back return over the distance they have covered.
void Interlocking::Move(int sw, bool reverse) {
  Switch &w = switches_[sw];
  if (w.reverse == reverse) return;
  w.reverse = reverse;
  if (w.operatingTime <= 0) return;
  if (w.moving) {
    // With 5 seconds of travel and 3 left, 2 have been covered, so the way back takes 2. The
    // switch is in movingSwitches_ already and must not be added twice, or Tick would count its
    // time double.
    w.moveLeft = w.operatingTime - w.moveLeft;
    return;
  }
  w.moving = true;
  w.moveLeft = w.operatingTime;
  movingSwitches_.push_back(sw);
}

bool Interlocking::RouteDetected(int sig) const {
  int r = signals_[sig].route;
  return r != kNone && routes_[r].moving == 0;
}

bool Interlocking::TrainApproaching(int sig) const {
  if (!approaching_) return false;
  const Signal &g = signals_[sig];
  for (int s : g.approach)
    if (sections_[s].trains > 0 && approaching_(s, g.dir)) return true;
  return false;
}

bool Interlocking::Tick(double seconds) {
  const double kDone = 1e-9;  // what is left of a time after steps that do not add up exactly
  bool changed = false;
  for (size_t i = 0; i < movingSwitches_.size();) {
    Switch &w = switches_[movingSwitches_[i]];
    w.moveLeft -= seconds;
    if (w.moveLeft > kDone) {
      i++;
      continue;
    }
    w.moving = false;
    w.moveLeft = 0;
    for (int r : w.lockers) routes_[r].moving--;
    movingSwitches_[i] = movingSwitches_.back();
    movingSwitches_.pop_back();
    changed = true;
  }
  for (size_t i = 0; i < lockedSignals_.size();) {
    Signal &g = signals_[lockedSignals_[i]];
    if (g.approachLocked) {
      g.releaseLeft -= seconds;
      if (g.releaseLeft > kDone && TrainApproaching(lockedSignals_[i])) {
        i++;
        continue;
      }
      // The train has stopped short of the signal or gone, or the time release has run out.
      ReleaseRoute(g.route);
      changed = true;
    }
    lockedSignals_[i] = lockedSignals_.back();
    lockedSignals_.pop_back();
  }
  if (TickStanding(seconds)) changed = true;
  return changed;
}

// Releases the sections a train has cleared behind it, in route order.
void Interlocking::ReleaseBehind(int r) {
  Route &rt = routes_[r];
  // Sections are released in route order, so the first `released` ones are free already.
  for (size_t i = (size_t)rt.released; i < rt.sections.size() && rt.set; i++) {
    const Section &sec = sections_[rt.sections[i]];
    if (sec.setRoute != r) continue;
    // Stops at the first section the train has not reached or still stands on: with sections A, B,
    // C and the train on B, A is freed and B and C stay.
    if (!sec.entered || sec.Occupied()) break;
    ReleaseSection(r, (int)i);
  }
}

// With approach locking, a route whose signal shows a proceed aspect to a train on its way
// towards it is not released: the signal goes to stop and the route stays locked until the
// train has stopped or gone by, or the time release runs out (Tick).
void Interlocking::Cancel(int sig) {
  Signal &g = signals_[sig];
  // Whether the signal was cleared, whatever its lamps show: a driver may have seen it.
  bool showing = ControlsProceed(sig) || ControlsCallOn(sig);
  Darken(sig);
  g.fleet = false;
  if (g.route != kNone && !g.approachLocked) {
    if (g.approachLocking && showing && TrainApproaching(sig)) {
      g.approachLocked = true;
      g.releaseLeft = g.approachRelease;
      if (std::find(lockedSignals_.begin(), lockedSignals_.end(), sig) == lockedSignals_.end())
        lockedSignals_.push_back(sig);
    } else {
      ReleaseRoute(g.route);
    }
  }
  Changed();
}

void Interlocking::Fleet(int sig) {
  Signal &g = signals_[sig];
  g.fleet = true;
  if (g.route == kNone && g.lit.empty()) Initiate(sig);
  Changed();
}

void Interlocking::UnFleet(int sig) {
  Signal &g = signals_[sig];
  g.fleet = false;
  // While fleet was on OccupancyChanged freed nothing, so what the train has already cleared is
  // freed now.
  if (g.route != kNone && routes_[g.route].passed) ReleaseBehind(g.route);
  Changed();
}

bool Interlocking::Initiated(int sig) const {
  return signals_[sig].route != kNone || !signals_[sig].lit.empty();
}

bool Interlocking::Lit(int x) const {
  return !exits_[x].litBy.empty() || exits_[x].routesEnding > 0;
}

bool Interlocking::Throw(int sw, bool reverse, bool hold, std::string *err) {
  Switch &w = switches_[sw];
  std::string name = "Switch " + std::to_string(w.number);
  if (w.lockedBy != kNone) {
    *err = name + " is locked in route " + RouteName(w.lockedBy);
    return false;
  }
  // An occupied track stops points that would move, while a call for the position they have still
  // goes through and can change the key.
  if (w.reverse != reverse && sections_[w.section].Occupied()) {
    *err = name + " cannot move: track " + std::to_string(sections_[w.section].number) +
           " is occupied";
    return false;
  }
  Move(sw, reverse);
  w.held = hold;
  Changed();
  return true;
}

void Interlocking::NormalAll() {
  for (size_t i = 0; i < switches_.size(); i++) {
    Switch &w = switches_[i];
    if (w.lockedBy != kNone || (w.reverse && sections_[w.section].Occupied())) continue;
    Move((int)i, false);
    w.held = false;
  }
  Changed();
}

void Interlocking::CancelAll() {
  for (size_t i = 0; i < signals_.size(); i++)
    if (Initiated((int)i) || signals_[i].fleet) Cancel((int)i);
}

// A signal clears only for a route whose points are detected in place, with its overlap and
// the tracks crossing it clear, and never while the route is approach locked after a Cancel.
bool Interlocking::ControlsProceed(int sig) const {
  int r = signals_[sig].route;
  return r != kNone && !routes_[r].passed && routes_[r].occupied == 0 && routes_[r].moving == 0 &&
         !signals_[sig].approachLocked && ReadsClear(r);
}

bool Interlocking::ControlsCallOn(int sig) const {
  int r = signals_[sig].route;
  return r != kNone && !routes_[r].passed && routes_[r].occupied > 0 && routes_[r].moving == 0 &&
         !signals_[sig].approachLocked && ReadsClear(r);
}

int Interlocking::SignalAhead(int r) const {
  const ExitLight &e = exits_[routes_[r].exit];
  return sections_[e.section].ends[e.dir].signal;
}

// The signal ahead has no failed lamp when this one may clear, so reading it stops there.
bool Interlocking::Proceed(int sig) const {
  if (!ControlsProceed(sig) || HeldByLampAhead(sig)) return false;
  if (signals_[sig].lampsOut == 0) return true;
  Indication a = Showing(sig);
  return a == Indication::kApproach || a == Indication::kClear;
}

bool Interlocking::CallOn(int sig) const { return Showing(sig) == Indication::kCallOn; }

const char *Interlocking::ControlledAspect(int sig) const {
  if (HeldByLampAhead(sig)) return "STOP";
  if (ControlsCallOn(sig)) return "CALL-ON";
  if (!ControlsProceed(sig)) return "STOP";
  const ExitLight &e = exits_[routes_[signals_[sig].route].exit];
  int next = sections_[e.section].ends[e.dir].signal;
  return next != kNone && Proceed(next) ? "CLEAR" : "APPROACH";
}

void Interlocking::OccupancyChanged(int s, bool was) {
  Section &sec = sections_[s];
  bool now = sec.Occupied();
  if (now == was || sec.setRoute == kNone) return;
  int r = sec.setRoute;
  Route &rt = routes_[r];
  if (now) {
    rt.occupied++;
    if (rt.passed) sec.entered = true;
    return;
  }
  rt.occupied--;
  if (!rt.passed) return;
  // Fleeted only once the train had begun to release the route behind it, it is released on
  // behind the train: what is released already is not held for the next one.
  if (signals_[rt.signal].fleet && rt.released == 0) {
    if (rt.occupied == 0) {  // the train has cleared the route: the signal clears again
      rt.passed = false;
      for (int t : rt.sections) sections_[t].entered = false;
    }
    return;
  }
  ReleaseBehind(r);
}

void Interlocking::SetHandOccupied(int s, bool on) {
  bool was = sections_[s].Occupied();
  sections_[s].handOccupied = on;
  OccupancyChanged(s, was);
  Changed();
}

void Interlocking::ShowFullWindow(int sig, bool show) {
  signals_[sig].fullWindow = show;
  Changed();
}

void Interlocking::AddTrain(int s) {
  bool was = sections_[s].Occupied();
  sections_[s].trains++;
  OccupancyChanged(s, was);
}

void Interlocking::RemoveTrain(int s) {
  bool was = sections_[s].Occupied();
  if (sections_[s].trains > 0) sections_[s].trains--;
  OccupancyChanged(s, was);
}

void Interlocking::SignalPassed(int sig) {
  int r = signals_[sig].route;
  if (r == kNone) return;
  RanOn(sig);
  signals_[sig].approachLocked = false;  // released behind the train from now on
  Route &rt = routes_[r];
  rt.passed = true;
  for (int s : rt.sections)
    if (sections_[s].Occupied()) sections_[s].entered = true;
}

}  // namespace sim
