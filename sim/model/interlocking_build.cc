// The building operations of the interlocking: each new element gets its index entry and
// the joints it makes at once, so a half-built layout is never inconsistent.
#include "sim/model/interlocking.h"

#include <utility>

namespace sim {

int Interlocking::AddSection(int number, double length) {
  if (FindSection(number) != kNone) return kNone;
  int s = (int)sections_.size();
  sections_.emplace_back();
  sections_.back().number = number;
  sections_.back().length = length;
  OwnIndex().section[number] = s;
  return s;
}

// Tells whether this end of s leads to `to` or is free to be joined to it, and changes nothing
// itself. *join is true only for a free end, where the caller still has to write the joint; an end
// that already leads there gives true with *join false.
bool Interlocking::CanJoin(int s, Dir end, int to, bool *join) const {
  const SectionEnd &e = sections_[s].ends[end];
  *join = false;
  // A switch end can lead only to its two legs, so either leg is accepted and there is nothing to
  // write.
  if (e.sw != kNone) return switches_[e.sw].normalLeg == to || switches_[e.sw].reverseLeg == to;
  if (e.next != kNone) return e.next == to;
  *join = true;
  return true;
}

// Joins the up end of a to the down end of b. Both ends are checked before either is written, so a
// refusal leaves both as they were, and repeating a link succeeds without a change.
bool Interlocking::Link(int a, int b) {
  bool joinA = false, joinB = false;
  if (!ValidSection(a) || !ValidSection(b) || a == b || !CanJoin(a, kUp, b, &joinA) ||
      !CanJoin(b, kDown, a, &joinB))
    return false;
  if (joinA) sections_[a].ends[kUp].next = b;
  if (joinB) sections_[b].ends[kDown].next = a;
  return true;
}

int Interlocking::AddSwitch(int number, int section, Dir end, int normalLeg, int reverseLeg,
                            double operatingTime) {
  if (FindSwitch(number) != kNone || !ValidSection(section) || !ValidSection(normalLeg) ||
      !ValidSection(reverseLeg) || normalLeg == reverseLeg || normalLeg == section ||
      reverseLeg == section)
    return kNone;
  SectionEnd &e = sections_[section].ends[end];
  if (e.sw != kNone || (e.next != kNone && e.next != normalLeg && e.next != reverseLeg))
    return kNone;
  Dir back = Opposite(end);
  bool joinNormal = false, joinReverse = false;
  if (!CanJoin(normalLeg, back, section, &joinNormal) ||
      !CanJoin(reverseLeg, back, section, &joinReverse))
    return kNone;
  Switch w;
  w.number = number;
  w.section = section;
  w.end = end;
  w.normalLeg = normalLeg;
  w.reverseLeg = reverseLeg;
  w.operatingTime = operatingTime;
  int idx = (int)switches_.size();
  switches_.push_back(w);
  OwnIndex().sw[number] = idx;
  e.next = kNone;
  e.sw = idx;
  if (joinNormal) sections_[normalLeg].ends[back].next = section;
  if (joinReverse) sections_[reverseLeg].ends[back].next = section;
  return idx;
}

int Interlocking::AddSignal(int number, int section, Dir dir) {
  if (FindSignal(number) != kNone || !ValidSection(section)) return kNone;
  SectionEnd &e = sections_[section].ends[dir];
  if (e.signal != kNone) return kNone;
  e.signal = (int)signals_.size();
  OwnIndex().signal[number] = e.signal;
  signals_.emplace_back();
  signals_.back().number = number;
  signals_.back().section = section;
  signals_.back().dir = dir;
  return e.signal;
}

int Interlocking::AddExit(int number, int section, Dir dir) {
  if (FindExit(number) != kNone || !ValidSection(section)) return kNone;
  SectionEnd &e = sections_[section].ends[dir];
  if (e.exit != kNone) return kNone;
  e.exit = (int)exits_.size();
  OwnIndex().exit[number] = e.exit;
  exits_.emplace_back();
  exits_.back().number = number;
  exits_.back().section = section;
  exits_.back().dir = dir;
  return e.exit;
}

// The signal and exit are indices, not numbers. Each releaseAt is a position in the route's own
// section list: with three sections it may be 0, 1 or 2.
int Interlocking::AddRoute(int signal, int exit, std::vector<int> sections,
                           std::vector<SwitchNeed> switches) {
  if (signal < 0 || signal >= (int)signals_.size() || exit < 0 || exit >= (int)exits_.size() ||
      sections.empty())
    return kNone;
  for (int s : sections)
    if (!ValidSection(s)) return kNone;
  for (const SwitchNeed &n : switches)
    if (n.sw < 0 || n.sw >= (int)switches_.size() || n.releaseAt < 0 ||
        n.releaseAt >= (int)sections.size())
      return kNone;
  Route rt;
  rt.signal = signal;
  rt.exit = exit;
  // The vectors are moved only after the checks above, which still need the length of `sections`.
  rt.sections = std::move(sections);
  rt.switches = std::move(switches);
  int r = (int)routes_.size();
  routes_.push_back(std::move(rt));
  signals_[signal].routes.push_back(r);
  return r;
}

// Approach locking can be given to a signal once. The list must start with the signal's own
// section, and a refusal leaves the signal unchanged.
bool Interlocking::SetApproach(int sig, std::vector<int> approach, double release) {
  if (sig < 0 || sig >= (int)signals_.size()) return false;
  Signal &g = signals_[sig];
  if (g.approachLocking || approach.empty() || approach[0] != g.section) return false;
  for (int s : approach)
    if (!ValidSection(s)) return false;
  g.approachLocking = true;
  g.approach = std::move(approach);
  g.approachRelease = release;
  return true;
}

}  // namespace sim
