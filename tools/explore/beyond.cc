#include "tools/explore/beyond.h"

#include <algorithm>

namespace explore {

namespace {

bool Has(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::string Track(const Rules &rules, int t) {
  return "track " + std::to_string(rules.sections[t].number);
}

}  // namespace

std::vector<SwitchNeed> BeyondSwitches(const Rules &rules, int r) {
  const ExitRule &x = rules.exits[rules.routes[r].exit];
  std::vector<SwitchNeed> v = x.overlapSwitches;
  v.insert(v.end(), rules.routes[r].flank.begin(), rules.routes[r].flank.end());
  return v;
}

std::string BeyondObstacle(const Rules &rules, const RelayMap &m, const State &s, int r,
                           bool *unknown) {
  auto picked = [&s](int relay) { return relay >= 0 && s[relay] == '1'; };
  const RouteRule &rt = rules.routes[r];
  const ExitRule &x = rules.exits[rt.exit];
  // A track held by the set overlap of an exit: only a route set on from that exit may use it.
  auto heldAgainst = [&](int t) {
    if (!picked(m.OverlapHeld(t))) return false;
    for (size_t e = 0; e < rules.exits.size(); e++)
      if (picked(m.OverlapSet((int)e)) && Has(rules.exits[e].overlap, t) &&
          rules.exits[e].next != rt.signal)
        return true;
    return false;
  };
  for (int t : rt.sections)
    if (heldAgainst(t)) return Track(rules, t) + " is in an overlap";
  for (int t : x.overlap) {
    std::string name = Track(rules, t) + " of the overlap";
    if (!picked(m.Track(t, kTR))) return name + " is occupied";
    if (picked(m.OverlapHeld(t))) return name + " is in an overlap";
    if (!picked(m.Track(t, kRR))) continue;
    // In a set route: allowed when that route sets on from this exit. Which one holds it is
    // read from the routes over it that are set (their exit held, their signal initiated).
    bool on = false, off = false;
    for (size_t o = 0; o < rules.routes.size(); o++) {
      const RouteRule &other = rules.routes[o];
      if ((int)o == r || !Has(other.sections, t) || !picked(m.Exit(other.exit, kESR)) ||
          !picked(m.Signal(other.signal, kINR)))
        continue;
      (other.signal == x.next ? on : off) = true;
    }
    if (off && !on) return name + " is in a route";
    if (off || !on) *unknown = true;
  }
  for (const SwitchNeed &n : BeyondSwitches(rules, r)) {
    bool there = picked(m.Switch(n.sw, n.reverse ? kRWK : kNWK));
    bool away = picked(m.Switch(n.sw, n.reverse ? kNWK : kRWK));
    if (there) continue;
    if (!away) {
      *unknown = true;
      continue;
    }
    std::string sw = "switch " + std::to_string(rules.switches[n.sw].number);
    if (picked(m.Switch(n.sw, kLK))) return sw + " is locked";
    if (picked(m.Switch(n.sw, kHK))) return sw + " is held";
    if (!picked(m.Track(rules.switches[n.sw].section, kTR))) return sw + " is under a train";
  }
  std::vector<int> used = rt.sections;
  used.insert(used.end(), x.overlap.begin(), x.overlap.end());
  for (int t : used) {
    int c = rules.sections[t].crossing;
    if (c < 0) continue;
    std::string name = Track(rules, t) + " crosses " + Track(rules, c) + ", which is ";
    if (!picked(m.Track(c, kTR))) return name + "occupied";
    if (picked(m.Track(c, kRR))) return name + "in a route";
    if (picked(m.OverlapHeld(c))) return name + "in an overlap";
  }
  return "";
}

std::vector<std::pair<int, bool>> BeyondLocks(const Rules &rules, const RelayMap &m, int r) {
  std::vector<std::pair<int, bool>> v;
  const RouteRule &rt = rules.routes[r];
  if (rules.exits[rt.exit].hasOverlap) v.push_back({m.OverlapSet(rt.exit), true});
  for (const SwitchNeed &n : BeyondSwitches(rules, r)) {
    v.push_back({m.Switch(n.sw, kLK), true});
    v.push_back({m.Switch(n.sw, n.reverse ? kRWK : kNWK), true});
  }
  for (const SwitchNeed &n : rt.flank) v.push_back({m.FlankLocked(n.sw), true});
  return v;
}

std::vector<std::pair<int, bool>> BeyondClear(const Rules &rules, const RelayMap &m, int r) {
  std::vector<std::pair<int, bool>> v;
  const RouteRule &rt = rules.routes[r];
  const ExitRule &x = rules.exits[rt.exit];
  for (int t : x.overlap) v.push_back({m.Track(t, kTR), true});
  std::vector<int> used = rt.sections;
  used.insert(used.end(), x.overlap.begin(), x.overlap.end());
  for (int t : used)
    if (rules.sections[t].crossing >= 0)
      v.push_back({m.Track(rules.sections[t].crossing, kTR), true});
  return v;
}

bool HasBeyond(const Rules &rules, int r) {
  const RouteRule &rt = rules.routes[r];
  const ExitRule &x = rules.exits[rt.exit];
  bool crossing = false;
  for (int t : rt.sections) crossing = crossing || rules.sections[t].crossing >= 0;
  for (int t : x.overlap) crossing = crossing || rules.sections[t].crossing >= 0;
  return x.hasOverlap || x.release >= 0 || !rt.flank.empty() || crossing;
}

bool ReleasedUnderTrain(const Rules &rules, int t) {
  for (const RouteRule &rt : rules.routes)
    if (rt.sections.back() == t && rules.exits[rt.exit].release >= 0) return true;
  return false;
}

}  // namespace explore
