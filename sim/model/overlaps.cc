// The interlocking's rules for the space beyond a route and beside it: the overlap beyond its
// exit, its flank points, the diamonds it crosses, and the release of a route into a buffer
// or a terminal road under a train that has come to a stand. docs/layout.md tells them.
#include "sim/model/interlocking.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sim {

namespace {

const double kDone = 1e-9;  // what is left of a time after steps that do not add up exactly

bool HasSwitch(const std::vector<SwitchNeed> &needs, int sw) {
  for (const SwitchNeed &n : needs)
    if (n.sw == sw) return true;
  return false;
}

}  // namespace

int Interlocking::AddOverlap(int exit, std::vector<int> sections, std::vector<SwitchNeed> switches,
                             double release) {
  if (exit < 0 || exit >= (int)exits_.size() || exits_[exit].overlap != kNone || sections.empty() ||
      release < 0)
    return kNone;
  for (int s : sections)
    if (!ValidSection(s)) return kNone;
  for (const SwitchNeed &n : switches)
    if (n.sw < 0 || n.sw >= (int)switches_.size()) return kNone;
  for (int s : sections) sections_[s].inOverlap = true;
  for (const SwitchNeed &n : switches) switches_[n.sw].inOverlap = true;
  Overlap ov;
  ov.sections = std::move(sections);
  ov.switches = std::move(switches);
  ov.release = release;
  int idx = (int)overlaps_.size();
  overlaps_.push_back(std::move(ov));
  exits_[exit].overlap = idx;
  return idx;
}

bool Interlocking::SetFlank(int r, std::vector<SwitchNeed> flank) {
  if (r < 0 || r >= (int)routes_.size() || !routes_[r].flank.empty()) return false;
  for (const SwitchNeed &n : flank)
    if (n.sw < 0 || n.sw >= (int)switches_.size() || HasSwitch(routes_[r].switches, n.sw))
      return false;
  for (const SwitchNeed &n : flank) switches_[n.sw].flankPoint = true;
  routes_[r].flank = std::move(flank);
  return true;
}

bool Interlocking::AddCrossing(int a, int b) {
  if (!ValidSection(a) || !ValidSection(b) || a == b || sections_[a].crossing != kNone ||
      sections_[b].crossing != kNone)
    return false;
  sections_[a].crossing = b;
  sections_[b].crossing = a;
  return true;
}

bool Interlocking::SetExitRelease(int exit, double release) {
  if (exit < 0 || exit >= (int)exits_.size() || release < 0) return false;
  exits_[exit].release = release;
  return true;
}

const Overlap *Interlocking::OverlapOf(int r) const {
  int ov = exits_[routes_[r].exit].overlap;
  return ov == kNone ? nullptr : &overlaps_[ov];
}

bool Interlocking::FlankLocked(int sw) const {
  for (int r : switches_[sw].lockers)
    if (HasSwitch(routes_[r].flank, sw)) return true;
  return false;
}

bool Interlocking::OverlapLocked(int sw) const {
  for (int r : switches_[sw].lockers)
    if (routes_[r].overlapSet && HasSwitch(OverlapOf(r)->switches, sw)) return true;
  return false;
}

// A switch an overlap or a flank needs is refused as a route's own switch is: only when it
// has to move and cannot.
std::string Interlocking::NeedBlocker(const SwitchNeed &n) const {
  const Switch &w = switches_[n.sw];
  if (w.reverse == n.reverse) return "";
  std::string name = "switch " + std::to_string(w.number);
  if (w.lockedBy != kNone) return name + " is locked in route " + RouteName(w.lockedBy);
  if (w.held) return name + " is held by its key";
  if (sections_[w.section].Occupied())
    return name + " is under a train on track " + std::to_string(sections_[w.section].number);
  return "";
}

// Whether route h ends where route-starting signal sig stands: a route set on from h's exit
// may run over h's overlap, and h's overlap may lie in it.
static bool SetOnFrom(const Interlocking &il, int h, int sig) {
  const ExitLight &e = il.exits()[il.routes()[h].exit];
  return il.sections()[e.section].ends[e.dir].signal == sig;
}

std::string Interlocking::OverlapBlocker(int r) const {
  const Route &rt = routes_[r];
  auto track = [this](int s) { return "track " + std::to_string(sections_[s].number); };
  for (int s : rt.sections) {
    int h = sections_[s].overlapOf;
    if (h != kNone && !SetOnFrom(*this, h, rt.signal))
      return track(s) + " is in the overlap of route " + RouteName(h);
  }
  const Overlap *ov = OverlapOf(r);
  if (ov) {
    for (int s : ov->sections) {
      const Section &sec = sections_[s];
      std::string name = track(s) + " of the overlap";
      if (sec.Occupied()) return name + " is occupied";
      if (sec.setRoute != kNone && !SetOnFrom(*this, r, routes_[sec.setRoute].signal))
        return name + " is in route " + RouteName(sec.setRoute);
      if (sec.overlapOf != kNone)
        return name + " is in the overlap of route " + RouteName(sec.overlapOf);
    }
    for (const SwitchNeed &n : ov->switches) {
      std::string why = NeedBlocker(n);
      if (!why.empty()) return why;
    }
  }
  for (const SwitchNeed &n : rt.flank) {
    std::string why = NeedBlocker(n);
    if (!why.empty()) return why;
  }
  // A diamond is one place: neither of its tracks is used while the other is.
  auto crossed = [&](int s) -> std::string {
    int c = sections_[s].crossing;
    if (c == kNone) return "";
    const Section &other = sections_[c];
    std::string name = track(s) + " crosses " + track(c) + ", which ";
    if (other.Occupied()) return name + "is occupied";
    if (other.setRoute != kNone) return name + "is in route " + RouteName(other.setRoute);
    if (other.overlapOf != kNone)
      return name + "is in the overlap of route " + RouteName(other.overlapOf);
    return "";
  };
  for (int s : rt.sections) {
    std::string why = crossed(s);
    if (!why.empty()) return why;
  }
  if (ov)
    for (int s : ov->sections) {
      std::string why = crossed(s);
      if (!why.empty()) return why;
    }
  return "";
}

// Asked at every look at a signal, so it walks only the tracks that cross another (found
// when the route was set) and the overlap, never the whole route.
bool Interlocking::ReadsClear(int r) const {
  const Route &rt = routes_[r];
  // Set again for the next train once the overlap had gone (its time ran out under the
  // train before the route was fleeted), the route has no room beyond its exit: at stop.
  if (!rt.overlapSet && OverlapOf(r)) return false;
  for (int s : rt.crossed)
    if (sections_[sections_[s].crossing].Occupied()) return false;
  if (rt.overlapSet)
    for (int s : OverlapOf(r)->sections)
      if (sections_[s].Occupied()) return false;
  return true;
}

void Interlocking::LockNeed(const SwitchNeed &n, int r) {
  Move(n.sw, n.reverse);
  Lock(n.sw, r);
  if (switches_[n.sw].moving) routes_[r].moving++;
  if (switches_[n.sw].detectionLost) routes_[r].moving++;
}

// A switch still moving when it is unlocked no longer holds the route's signal at stop.
void Interlocking::UnlockNeed(const SwitchNeed &n, int r) {
  const Switch &w = switches_[n.sw];
  if (w.moving && std::find(w.lockers.begin(), w.lockers.end(), r) != w.lockers.end())
    routes_[r].moving--;
  Unlock(n.sw, r);
}

void Interlocking::SetOverlapAndFlank(int r) {
  Route &rt = routes_[r];
  const Overlap *ov = OverlapOf(r);
  if (ov) {
    for (const SwitchNeed &n : ov->switches) LockNeed(n, r);
    for (int s : ov->sections) sections_[s].overlapOf = r;
    rt.overlapSet = true;
  }
  for (const SwitchNeed &n : rt.flank) LockNeed(n, r);
  rt.crossed.clear();
  for (int s : rt.sections)
    if (sections_[s].crossing != kNone) rt.crossed.push_back(s);
  if (ov)
    for (int s : ov->sections)
      if (sections_[s].crossing != kNone) rt.crossed.push_back(s);
  rt.standing = -1;
  if ((ov || exits_[rt.exit].release >= 0) &&
      std::find(standingRoutes_.begin(), standingRoutes_.end(), r) == standingRoutes_.end())
    standingRoutes_.push_back(r);
}

void Interlocking::ReleaseOverlap(int r) {
  Route &rt = routes_[r];
  if (!rt.overlapSet) return;
  rt.overlapSet = false;
  const Overlap *ov = OverlapOf(r);
  for (int s : ov->sections)
    if (sections_[s].overlapOf == r) sections_[s].overlapOf = kNone;
  for (const SwitchNeed &n : ov->switches) UnlockNeed(n, r);
}

void Interlocking::ReleaseFlank(int r) {
  for (const SwitchNeed &n : routes_[r].flank) UnlockNeed(n, r);
}

// A train that runs on from a route into the route set beyond it needs the overlap no more,
// unless the route is fleeted: it keeps its overlap for the next train, as its sections.
void Interlocking::RanOn(int sig) {
  const Signal &g = signals_[sig];
  int x = sections_[g.section].ends[g.dir].exit;
  if (x == kNone) return;
  for (int r : standingRoutes_) {
    const Route &rt = routes_[r];
    if (rt.set && rt.exit == x && rt.passed && !signals_[rt.signal].fleet) ReleaseOverlap(r);
  }
}

// A train stands in the last section of route r: the route was passed, the section entered
// and still occupied, and nothing on it moves. A fleeted route keeps what it holds.
bool Interlocking::TrainStands(int r) const {
  const Route &rt = routes_[r];
  if (!rt.set || !rt.passed || signals_[rt.signal].fleet) return false;
  int s = rt.sections.back();
  const Section &sec = sections_[s];
  if (sec.setRoute != r || !sec.entered || !sec.Occupied()) return false;
  return sec.trains == 0 || !approaching_ || !(approaching_(s, kUp) || approaching_(s, kDown));
}

// Counts each route's standing train on; a train that moves again starts the count afresh
// when it stands again.
bool Interlocking::TickStanding(double seconds) {
  bool changed = false;
  for (size_t i = 0; i < standingRoutes_.size();) {
    int r = standingRoutes_[i];
    Route &rt = routes_[r];
    const Overlap *ov = OverlapOf(r);
    double exitRelease = exits_[rt.exit].release;
    if (rt.set && TrainStands(r)) {
      double before = std::max(rt.standing, 0.0);
      if (rt.standing < 0) changed = true;
      rt.standing = before + seconds;
      // A whole second less to run on either release: what a countdown shows has changed.
      auto shown = [](double release, double stood) { return std::ceil(release - stood - kDone); };
      if ((rt.overlapSet && shown(ov->release, before) != shown(ov->release, rt.standing)) ||
          (exitRelease >= 0 && shown(exitRelease, before) != shown(exitRelease, rt.standing)))
        changed = true;
      if (rt.overlapSet && rt.standing + kDone >= ov->release) {
        ReleaseOverlap(r);
        changed = true;
      }
      if (exitRelease >= 0 && rt.standing + kDone >= exitRelease) {
        ReleaseRoute(r);
        changed = true;
      }
    } else if (rt.standing >= 0) {
      rt.standing = -1;
      changed = true;
    }
    if (rt.set && (rt.overlapSet || exitRelease >= 0)) {
      i++;
      continue;
    }
    rt.standing = -1;
    standingRoutes_[i] = standingRoutes_.back();
    standingRoutes_.pop_back();
  }
  return changed;
}

}  // namespace sim
