#include "sim/model/coverage.h"

#include "platform/portable/json_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace sim {

namespace {

const char *const kAspects[] = {"STOP", "APPROACH", "CLEAR", "CALL-ON"};

// Element indices ordered by element number, so the record reads in the layout's numbers.
template <class Element>
std::vector<int> ByNumber(const std::vector<Element> &elements) {
  std::vector<int> order(elements.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = (int)i;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return elements[a].number < elements[b].number; });
  return order;
}

// A signal shows CLEAR only when one of its routes ends where another signal stands that
// has a route of its own, and so can show a proceed aspect.
bool CanClear(const Interlocking &il, int sig) {
  for (int r : il.signals()[sig].routes) {
    const ExitLight &e = il.exits()[il.routes()[r].exit];
    int next = il.sections()[e.section].ends[e.dir].signal;
    if (next != kNone && !il.signals()[next].routes.empty()) return true;
  }
  return false;
}

// Why no run can cover an item, from the layout's text alone; null when one can. Each rule
// is a state that only a route (or approach locking) brings about.
const char *const kNoRouteStarts = "no route starts at the signal";
const char *const kNoClear = "no route from the signal ends at a signal with a route";
const char *const kNoApproach = "the signal is not approach locked";
const char *const kNoRouteEnds = "no route ends at the exit";
const char *const kSwitchInNoRoute = "no route needs the switch";
const char *const kTrackInNoRoute = "the track is in no route";

const char *SignalRule(const Interlocking &il, int g, const char *state) {
  const std::string s = state;
  bool proceed = s == "APPROACH" || s == "CLEAR" || s == "CALL-ON" || s == "HR picked" ||
                 s == "DR picked" || s == "COR picked" || s == "RSR picked";
  if (proceed && il.signals()[g].routes.empty()) return kNoRouteStarts;
  if ((s == "CLEAR" || s == "DR picked") && !CanClear(il, g)) return kNoClear;
  if (s == "ASR dropped" && (!il.signals()[g].approachLocking || il.signals()[g].routes.empty()))
    return kNoApproach;
  return nullptr;
}

bool RouteEndsAt(const Interlocking &il, int x) {
  for (const Route &r : il.routes())
    if (r.exit == x) return true;
  return false;
}

// Whether a route can lock the switch: on its path, as a flank point, or in an overlap.
bool RouteNeeds(const Interlocking &il, int sw) {
  if (il.switches()[sw].inOverlap || il.switches()[sw].flankPoint) return true;
  for (const Route &r : il.routes())
    for (const std::vector<SwitchNeed> *needs : {&r.switches, &r.flank})
      for (const SwitchNeed &n : *needs)
        if (n.sw == sw) return true;
  return false;
}

bool InRoute(const Interlocking &il, int t) {
  for (const Route &r : il.routes())
    if (std::find(r.sections.begin(), r.sections.end(), t) != r.sections.end()) return true;
  return false;
}

const char *RelayRule(const Interlocking &il, RelayRef r, bool picked) {
  const std::string letters = RelayLetters(r);
  if (std::string(RelayElementKind(r)) == "Signal")
    return SignalRule(il, r.index, (letters + (picked ? " picked" : " dropped")).c_str());
  if (!picked) return nullptr;
  if ((letters == "NXR" || letters == "ESR") && !RouteEndsAt(il, r.index)) return kNoRouteEnds;
  if (letters == "LK" && !RouteNeeds(il, r.index)) return kSwitchInNoRoute;
  if (letters == "RR" && !InRoute(il, r.index)) return kTrackInNoRoute;
  return nullptr;
}

}  // namespace

std::string TextDigest(const std::string &text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
  return hex;
}

void Coverage::Mark(const std::string &label) {
  // Marks number from 1, as the size of labels_ after the push: 0 is left free to mean an item not
  // yet covered.
  active_ = true;
  labels_.push_back(label);
}

void Coverage::NextLayout(const std::string &path, const std::string &digest) {
  nextPath_ = path;
  nextDigest_ = digest;
}

void Coverage::Began(const Interlocking &il) {
  current_ = -1;
  for (size_t i = 0; i < layouts_.size(); i++)
    if (layouts_[i].digest == nextDigest_) current_ = (int)i;
  if (current_ < 0) {
    Layout l;
    l.path = nextPath_;
    l.digest = nextDigest_;
    // An item the layout rules out is listed once, apart, and counts in no figure.
    auto add = [&](const char *kind, const std::string &element, const char *what,
                   const char *why = nullptr) {
      if (why) {
        l.uncoverable.push_back(Uncoverable{kind, element, what, why});
        return -1;
      }
      l.items.push_back(Item{kind, element, what, 0});
      return (int)l.items.size() - 1;
    };
    const auto &routes = il.routes();
    std::vector<int> order(routes.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = (int)i;
    auto key = [&](int r) {
      return std::make_pair(il.signals()[routes[r].signal].number,
                            il.exits()[routes[r].exit].number);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    l.route.resize(routes.size());
    for (int r : order) {
      std::string name = il.RouteName(r);
      l.route[r] = add("routes", name, "set");
      add("routes", name, "cancelled");
      add("routes", name, "released");
      add("routes", name, "refused");
    }
    l.sw.resize(il.switches().size());
    for (int i : ByNumber(il.switches())) {
      std::string name = std::to_string(il.switches()[i].number);
      l.sw[i] = {add("switches", name, "N"), add("switches", name, "R"),
                 add("switches", name, "refused", RouteNeeds(il, i) ? nullptr : kSwitchInNoRoute)};
    }
    l.track.resize(il.sections().size());
    for (int i : ByNumber(il.sections())) {
      std::string name = std::to_string(il.sections()[i].number);
      l.track[i] = {add("tracks", name, "train"), add("tracks", name, "hand")};
    }
    l.aspect.resize(il.signals().size());
    for (int i : ByNumber(il.signals())) {
      std::string name = std::to_string(il.signals()[i].number);
      for (int a = 0; a < 4; a++)
        l.aspect[i][a] = add("signals", name, kAspects[a], SignalRule(il, i, kAspects[a]));
    }
    l.exit.resize(il.exits().size());
    for (int i : ByNumber(il.exits())) {
      std::string name = std::to_string(il.exits()[i].number);
      l.exit[i] = {add("exits", name, "lit", RouteEndsAt(il, i) ? nullptr : kNoRouteEnds),
                   add("exits", name, "pressed")};
    }
    l.relays = EveryRelay(il);
    for (RelayRef r : l.relays) {
      std::string name = RelayName(il, r);
      l.relay.push_back({add("relays", name, "picked", RelayRule(il, r, true)),
                         add("relays", name, "dropped", RelayRule(il, r, false))});
    }
    AddBeyond(il, &l);
    layouts_.push_back(std::move(l));
    current_ = (int)layouts_.size() - 1;
  }
  Layout &l = layouts_[current_];
  l.reverse.assign(il.switches().size(), false);
  for (size_t i = 0; i < il.switches().size(); i++) l.reverse[i] = il.switches()[i].reverse;
  Observe(il);
}

void Coverage::Cover(int item) {
  if (item < 0) return;
  Item &it = layouts_[current_].items[item];
  if (it.seq == 0) it.seq = (int)labels_.size();
}

void Coverage::Observe(const Interlocking &il) {
  Layout *l = current();
  // Before the first layout, or between a load and its Began, there is nothing to count.
  if (!active_ || !l || l->route.size() != il.routes().size() ||
      l->track.size() != il.sections().size())
    return;
  for (size_t r = 0; r < il.routes().size(); r++) {
    const Route &rt = il.routes()[r];
    if (rt.set) {
      Cover(l->route[r]);
      // A route that is set has its switches thrown the way it needs them.
      for (const SwitchNeed &n : rt.switches) Cover(l->sw[n.sw][n.reverse ? 1 : 0]);
    }
    if (rt.released > 0) Cover(l->route[r] + 2);  // sections freed behind a train
  }
  for (size_t i = 0; i < il.switches().size(); i++) {
    bool reverse = il.switches()[i].reverse;
    if (reverse != l->reverse[i]) Cover(l->sw[i][reverse ? 1 : 0]);
    l->reverse[i] = reverse;
  }
  for (size_t i = 0; i < il.sections().size(); i++) {
    const Section &s = il.sections()[i];
    if (s.trains > 0) Cover(l->track[i][0]);
    if (s.handOccupied) Cover(l->track[i][1]);
  }
  for (size_t i = 0; i < il.signals().size(); i++) {
    std::string aspect = il.Aspect((int)i);
    for (int a = 0; a < 4; a++)
      if (aspect == kAspects[a]) Cover(l->aspect[i][a]);
  }
  for (size_t i = 0; i < il.exits().size(); i++)
    if (il.Lit((int)i)) Cover(l->exit[i][0]);
  for (size_t k = 0; k < l->relays.size(); k++)
    Cover(l->relay[k][RelayPicked(il, l->relays[k]) ? 0 : 1]);
  ObserveBeyond(il, l);
}

void Coverage::AddBeyond(const Interlocking &il, Layout *l) {
  auto add = [&](const char *kind, const std::string &element, const char *what) {
    l->items.push_back(Item{kind, element, what, 0});
    return (int)l->items.size() - 1;
  };
  l->overlap.assign(il.exits().size(), -1);
  l->overlapWas.assign(il.exits().size(), 0);
  for (int x : ByNumber(il.exits())) {
    if (il.exits()[x].overlap == kNone) continue;
    std::string name = std::to_string(il.exits()[x].number);
    l->overlap[x] = add("overlaps", name, "set");
    add("overlaps", name, "released");
  }
  l->flank.assign(il.switches().size(), -1);
  for (int w : ByNumber(il.switches()))
    if (il.switches()[w].flankPoint)
      l->flank[w] = add("flank", std::to_string(il.switches()[w].number), "locked");
  l->crossing.assign(il.sections().size(), -1);
  for (int t : ByNumber(il.sections())) {
    int c = il.sections()[t].crossing;
    if (c == kNone || il.sections()[c].number < il.sections()[t].number) continue;
    l->crossing[t] = l->crossing[c] =
        add("crossings",
            std::to_string(il.sections()[t].number) + "/" + std::to_string(il.sections()[c].number),
            "refused");
  }
}

void Coverage::ObserveBeyond(const Interlocking &il, Layout *l) {
  if (l->overlap.size() != il.exits().size()) return;
  for (size_t x = 0; x < il.exits().size(); x++) {
    if (l->overlap[x] < 0) continue;
    const ExitLight &e = il.exits()[x];
    int r = il.sections()[e.section].setRoute;
    bool set = r != kNone && il.routes()[r].exit == (int)x && il.routes()[r].overlapSet;
    if (set) Cover(l->overlap[x]);
    if (l->overlapWas[x] && !set) Cover(l->overlap[x] + 1);
    l->overlapWas[x] = set;
  }
  for (size_t w = 0; w < il.switches().size(); w++)
    if (l->flank[w] >= 0 && il.FlankLocked((int)w)) Cover(l->flank[w]);
}

void Coverage::CrossingsRefused(const Interlocking &il, int r) {
  Layout *l = current();
  if (!l || l->crossing.size() != il.sections().size()) return;
  std::vector<int> used = il.routes()[r].sections;
  if (const Overlap *ov = il.OverlapOf(r))
    used.insert(used.end(), ov->sections.begin(), ov->sections.end());
  for (int t : used) {
    int c = il.sections()[t].crossing;
    if (c == kNone || l->crossing[t] < 0) continue;
    const Section &o = il.sections()[c];
    if (o.Occupied() || o.setRoute != kNone || o.overlapOf != kNone) Cover(l->crossing[t]);
  }
}

void Coverage::ExitPressed(const Interlocking &il, int exit, bool refused) {
  Layout *l = current();
  if (!active_ || !l) return;
  Cover(l->exit[exit][1]);
  const ExitLight &e = il.exits()[exit];
  // A refusal leaves the state as it was: the signal that lit the exit last is still the one
  // whose route was asked for.
  if (!refused || e.litBy.empty()) return;
  for (int r : il.signals()[e.litBy.back()].routes)
    if (il.routes()[r].exit == exit) {
      Cover(l->route[r] + 3);
      CrossingsRefused(il, r);
    }
}

void Coverage::SignalInitiated(const Interlocking &il, int sig) {
  Layout *l = current();
  if (!active_ || !l) return;
  const Signal &g = il.signals()[sig];
  for (int r : g.routes)
    if (std::find(g.lit.begin(), g.lit.end(), il.routes()[r].exit) == g.lit.end()) {
      Cover(l->route[r] + 3);
      CrossingsRefused(il, r);
    }
}

void Coverage::SignalCancelled(const Interlocking &il, int sig) {
  Layout *l = current();
  if (!active_ || !l) return;
  // Must run before Cancel, since releasing the route sets the signal's route to kNone and leaves
  // nothing to record.
  int r = il.signals()[sig].route;
  if (r != kNone) Cover(l->route[r] + 1);
}

void Coverage::SwitchThrown(int sw, bool reverse) {
  Layout *l = current();
  if (active_ && l) Cover(l->sw[sw][reverse ? 1 : 0]);
}

void Coverage::ThrowRefused(const Interlocking &il, int sw) {
  Layout *l = current();
  if (active_ && l && il.switches()[sw].lockedBy != kNone) Cover(l->sw[sw][2]);
}

void Coverage::Failure(const Interlocking &il, FailedPart part, int idx, bool failed) {
  Layout *l = current();
  if (!active_ || !l) return;
  if (l->failure[0].empty()) {
    static const struct {
      const char *kind, *failed, *repaired;
    } kParts[] = {{"tracks", "failed", "repaired"},
                  {"switches", "detection lost", "detection repaired"},
                  {"signals", "lamp failed", "lamp repaired"}};
    std::vector<int> orders[] = {ByNumber(il.sections()), ByNumber(il.switches()),
                                 ByNumber(il.signals())};
    auto number = [&](int p, int i) {
      return p == 0   ? il.sections()[i].number
             : p == 1 ? il.switches()[i].number
                      : il.signals()[i].number;
    };
    for (int p = 0; p < 3; p++) {
      l->failure[p].resize(orders[p].size());
      for (int i : orders[p]) {
        l->failure[p][i] = (int)l->items.size();
        std::string name = std::to_string(number(p, i));
        l->items.push_back(Item{kParts[p].kind, name, kParts[p].failed, 0});
        l->items.push_back(Item{kParts[p].kind, name, kParts[p].repaired, 0});
      }
    }
  }
  const std::vector<int> &at = l->failure[static_cast<int>(part)];
  if (idx >= 0 && idx < (int)at.size()) Cover(at[idx] + (failed ? 0 : 1));
}

std::string Coverage::Take() {
  std::vector<std::string> layouts;
  for (const Layout &l : layouts_) {
    std::vector<std::string> items, uncoverable;
    for (const Item &it : l.items)
      items.push_back(JsonArray({JsonString(it.kind), JsonString(it.element), JsonString(it.what),
                                 std::to_string(it.seq),
                                 JsonString(it.seq ? labels_[it.seq - 1] : std::string())}));
    for (const Uncoverable &u : l.uncoverable)
      uncoverable.push_back(JsonStrings({u.kind, u.element, u.what, u.why}));
    layouts.push_back(JsonObject()
                          .Add("path", JsonString(l.path))
                          .Add("digest", JsonString(l.digest))
                          .Add("items", JsonArray(items))
                          .Add("uncoverable", JsonArray(uncoverable))
                          .Text());
  }
  std::string out = JsonObject().Add("layouts", JsonArray(layouts)).Text();
  active_ = false;
  labels_.clear();
  layouts_.clear();
  current_ = -1;
  return out;
}

}  // namespace sim
