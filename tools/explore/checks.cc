#include "tools/explore/checks.h"

#include "tools/explore/beyond.h"
#include "tools/explore/model.h"
#include "tools/explore/model_checks.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace explore {

namespace {

const int kStepMs = 50;            // the simulator's clock step
const int kTrainStepMs = 1000;     // how often a running train's route is looked at
const double kTrainSpeed = 10;     // m/s, a new train's speed
const double kTrainLength = 50;    // m
const size_t kTermsPerVerify = 8;  // a script line holds at most 10 words
const char kRefusedMark[] = "   ; refused";

struct Term {
  int relay;
  bool picked;
};
using Terms = std::vector<Term>;

// Milliseconds, rounded up to the clock's step.
int Ms(double seconds) { return (int)std::ceil(seconds * 1000 / kStepMs) * kStepMs; }

std::string Num(int n) { return std::to_string(n); }

}  // namespace

namespace {
volatile sig_atomic_t g_interrupted = 0;
}  // namespace

volatile pid_t g_searchChild = 0;

void Interrupt() { g_interrupted = 1; }
bool Interrupted() { return g_interrupted != 0; }

std::vector<Item> WorkItems(const Rules &rules) {
  std::vector<Item> items;
  items.push_back({Item::kSearch, 0, 0});
  int n = (int)rules.routes.size();
  for (int r = 0; r < n; r++) items.push_back({Item::kRoute, r, 0});
  for (int a = 0; a < n; a++)
    for (int b = 0; b < n; b++)
      if (a != b) items.push_back({Item::kPair, a, b});
  for (int r = 0; r < n; r++) items.push_back({Item::kTrain, r, 0});
  for (int r = 0; r < n; r++) items.push_back({Item::kApproach, r, 0});
  for (int w = 0; w < (int)rules.switches.size(); w++) items.push_back({Item::kSwitch, w, 0});
  for (int r = 0; r < n; r++)
    if (HasBeyond(rules, r)) items.push_back({Item::kBeyond, r, 0});
  return items;
}

Checker::Checker(Driver &driver, const Rules &rules, const RelayMap &relays,
                 const SearchSettings &settings)
    : d_(driver), rules_(rules), relays_(relays), settings_(settings) {}

Checker::Checker(Model &model, const Rules &rules, const RelayMap &relays,
                 const SearchSettings &settings)
    : Checker(model.driver(), rules, relays, settings) {
  model_ = &model;
  if (model.Run("LOAD " + rules.path) != CommandOutcome::kRan) return;
  fresh_ = std::make_unique<sim::SimulationState>();
  model.Save(fresh_.get());
}

Checker::~Checker() = default;

std::vector<Item> ShardItems(const Rules &rules, const std::vector<Item> &items, int index,
                             int count) {
  // A pair's check costs a step for each third route, and four for each that sets beside it
  // (and is cancelled three ways); a conflicting pair tries none.
  int n = (int)rules.routes.size();
  auto cost = [&](const Item &p) {
    long c = 1;
    if (rules.Conflict(p.a, p.b)) return c;
    for (int t = 0; t < n; t++)
      if (t != p.a && t != p.b) c += rules.Conflict(p.a, t) || rules.Conflict(p.b, t) ? 1 : 4;
    return c;
  };
  std::vector<std::pair<long, size_t>> pairs;  // cost, item
  std::vector<bool> mine(items.size(), false);
  size_t others = 0;
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].kind == Item::kPair)
      pairs.push_back({cost(items[i]), i});
    else if (items[i].kind == Item::kSearch)
      mine[i] = true;
    else
      mine[i] = others++ % (size_t)count == (size_t)index;
  }
  // Longest first (of equal costs, the first item), each to the shard with the least so far
  // (of equals, the lowest).
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const std::pair<long, size_t> &x, const std::pair<long, size_t> &y) {
                     return x.first > y.first;
                   });
  std::vector<long> load((size_t)count, 0);
  for (const auto &p : pairs) {
    size_t least = (size_t)(std::min_element(load.begin(), load.end()) - load.begin());
    load[least] += p.first;
    mine[p.second] = least == (size_t)index;
  }
  std::vector<Item> out;
  for (size_t i = 0; i < items.size(); i++)
    if (mine[i]) out.push_back(items[i]);
  return out;
}

// A point a script has reached, to come back to: the lines that led there and, on the model,
// its state.
class Mark {
 public:
  std::vector<std::string> lines;
  sim::SimulationState state;
};

// A run of command lines from a freshly loaded layout, kept as the scenario that shows what
// it found.
class Script {
 public:
  // Findings go to the checker, or to *held when given.
  explicit Script(Checker &c, std::vector<Violation> *held = nullptr) : c_(c), held_(held) {}

  // Loads the layout afresh (on the model, puts back its copy as loaded); false when the
  // simulator does not answer.
  bool Load() {
    lines_.clear();
    if (c_.model_) {
      if (c_.fresh_) c_.model_->Restore(*c_.fresh_);
      ok_ = c_.fresh_ && Read();
    } else {
      ok_ = c_.d_.Run("LOAD " + c_.rules_.path) == CommandOutcome::kRan && Read();
    }
    return ok_;
  }
  void Keep(Mark *m) const {
    m->lines = lines_;
    if (c_.model_) c_.model_->Save(&m->state);
  }
  // Back to a mark: its state put back on the model, or its lines carried out again from the
  // layout loaded on a simulator. False when the simulator does not answer.
  bool Back(const Mark &m) {
    if (c_.model_) {
      c_.model_->Restore(m.state);
      lines_ = m.lines;
      ok_ = Read();
      return ok_;
    }
    if (!Load()) return false;
    for (const std::string &line : m.lines) {
      size_t mark = line.find(kRefusedMark);
      Do(line.substr(0, mark), mark != std::string::npos);
    }
    return ok_;
  }
  bool ok() const { return ok_; }
  const State &state() const { return state_; }
  bool Picked(int relay) const { return state_[relay] == '1'; }

  // Carries out a line, as the scenario will; true when it was carried out.
  bool Do(const std::string &line, bool refused = false) {
    Note(line, refused);
    bool ran = c_.d_.Run(line) == CommandOutcome::kRan;
    if (!Read()) {
      // The line took the simulator down (or it went on its own): a fault of its own, shown
      // by the lines that lead there.
      if (ok_)
        c_.Record("simulator-lost", "simulator-lost-" + line,
                  "the simulator stops answering at '" + line + "'", lines_);
      ok_ = false;
    }
    return ran;
  }
  void Wait(int ms) {
    if (ms > 0) Do("WAIT " + Num(ms));
  }
  // Carries out a line and checks that it was refused or carried out as the rule wants, and
  // that the terms hold after it. False when it found a violation (recorded) or lost the
  // simulator.
  bool Expect(const std::string &line, bool refused, const Terms &terms, const std::string &rule,
              const std::string &name, const std::string &what) {
    bool ran = Do(line, refused);
    if (!ok_) return false;
    if (ran == refused) {
      Record(rule, name, what + (refused ? " (it was carried out)" : " (it was refused)"), terms,
             true);
      return false;
    }
    return Verify(terms, rule, name, what);
  }
  // Checks terms on the state read last.
  bool Verify(const Terms &terms, const std::string &rule, const std::string &name,
              const std::string &what) {
    if (!ok_) return false;
    Terms failing;
    for (const Term &t : terms)
      if (Picked(t.relay) != t.picked) failing.push_back(t);
    if (failing.empty()) return true;
    Record(rule, name, what, failing, false);
    return false;
  }
  // Records a violation: the lines so far, then VERIFY lines of `terms`.
  void Record(const std::string &rule, const std::string &name, const std::string &what,
              const Terms &terms, bool all) {
    std::vector<std::string> lines = lines_;
    Terms shown = terms;
    if (all) {  // the line itself is wrong; the terms say what it should have left
      shown.clear();
      for (const Term &t : terms)
        if (Picked(t.relay) != t.picked) shown.push_back(t);
    }
    // Each term shown fails now, so one line of them is enough and keeps the scenario short.
    // Routes set side by side want some relays alike (a switch two lock): each once.
    Terms once;
    for (const Term &t : shown)
      if (std::none_of(once.begin(), once.end(), [&](const Term &o) { return o.relay == t.relay; }))
        once.push_back(t);
    if (!once.empty()) {
      std::string v = "VERIFY";
      for (size_t j = 0; j < once.size() && j < kTermsPerVerify; j++)
        v += std::string(" ") + (once[j].picked ? "" : "!") + c_.relays_.Name(once[j].relay);
      lines.push_back(v);
    }
    if (held_)
      held_->push_back({rule, name, what, lines});
    else
      c_.Record(rule, name, what, lines);
  }
  std::vector<std::string> &lines() { return lines_; }

 private:
  bool Read() { return c_.model_ ? c_.model_->Read(&state_) : c_.d_.Read(&state_); }
  void Note(const std::string &line, bool refused) {
    if (line.compare(0, 5, "WAIT ") == 0 && !lines_.empty() &&
        lines_.back().compare(0, 5, "WAIT ") == 0) {
      lines_.back() = "WAIT " + Num(atoi(lines_.back().c_str() + 5) + atoi(line.c_str() + 5));
      return;
    }
    lines_.push_back(refused ? line + kRefusedMark : line);
  }

  Checker &c_;
  std::vector<Violation> *held_;
  std::vector<std::string> lines_;
  State state_;
  bool ok_ = true;
};

void Checker::Record(const std::string &rule, const std::string &name, const std::string &what,
                     std::vector<std::string> lines) {
  recorded_++;
  if (rule == "simulator-lost") lost_++;
  for (const Violation &v : found)
    if (v.name == name) return;
  found.push_back({rule, name, what, std::move(lines)});
}

namespace {

// Terms and lines that the checks share, from the rules alone.
struct Words {
  const Rules &rules;
  const RelayMap &relays;

  const RouteRule &R(int r) const { return rules.routes[r]; }
  int G(int r) const { return rules.signals[R(r).signal].number; }
  std::string Name(int r) const { return rules.RouteName(r); }
  std::string RouteLine(int r) const {
    return "ROUTE " + Num(G(r)) + " " + Num(rules.exits[R(r).exit].number);
  }
  // The route set and held: signal, exit, sections, switches in place and locked.
  void Set(int r, Terms *t) const {
    const RouteRule &rt = R(r);
    t->push_back({relays.Signal(rt.signal, kINR), true});
    t->push_back({relays.Signal(rt.signal, kRSR), true});
    t->push_back({relays.Exit(rt.exit, kESR), true});
    for (int s : rt.sections) t->push_back({relays.Track(s, kRR), true});
    for (const SwitchNeed &n : rt.switches) {
      t->push_back({relays.Switch(n.sw, kLK), true});
      t->push_back({relays.Switch(n.sw, n.reverse ? kRWK : kNWK), true});
      t->push_back({relays.Switch(n.sw, n.reverse ? kNWK : kRWK), false});
    }
    SetBeyond(r, t);
  }
  // The overlap beyond the exit set, and its switches and the flank points in place, locked.
  void SetBeyond(int r, Terms *t) const {
    const ExitRule &x = rules.exits[R(r).exit];
    if (x.hasOverlap) t->push_back({relays.OverlapSet(R(r).exit), true});
    for (int s : x.overlap) t->push_back({relays.OverlapHeld(s), true});
    for (const SwitchNeed &n : BeyondSwitches(rules, r)) {
      t->push_back({relays.Switch(n.sw, kLK), true});
      t->push_back({relays.Switch(n.sw, n.reverse ? kRWK : kNWK), true});
    }
    for (const SwitchNeed &n : R(r).flank) t->push_back({relays.FlankLocked(n.sw), true});
  }
  // Nothing of the route left: the layout as loaded, for the route's elements.
  void Released(int r, Terms *t) const {
    const RouteRule &rt = R(r);
    t->push_back({relays.Signal(rt.signal, kINR), false});
    t->push_back({relays.Signal(rt.signal, kRSR), false});
    t->push_back({relays.Signal(rt.signal, kHR), false});
    t->push_back({relays.Signal(rt.signal, kASR), true});
    t->push_back({relays.Exit(rt.exit, kESR), false});
    t->push_back({relays.Exit(rt.exit, kNXR), false});
    for (int s : rt.sections) t->push_back({relays.Track(s, kRR), false});
    for (const SwitchNeed &n : rt.switches) t->push_back({relays.Switch(n.sw, kLK), false});
    const ExitRule &x = rules.exits[rt.exit];
    if (x.hasOverlap) t->push_back({relays.OverlapSet(rt.exit), false});
    for (int s : x.overlap) t->push_back({relays.OverlapHeld(s), false});
    for (const SwitchNeed &n : BeyondSwitches(rules, r))
      t->push_back({relays.Switch(n.sw, kLK), false});
  }
  // How long the points the route throws take, rounded up to the clock, with a step to spare.
  int ThrowMs(int r, const Script &s) const {
    double t = 0;
    std::vector<SwitchNeed> all = R(r).switches, beyond = BeyondSwitches(rules, r);
    all.insert(all.end(), beyond.begin(), beyond.end());
    for (const SwitchNeed &n : all)
      if (!s.Picked(relays.Switch(n.sw, n.reverse ? kRWK : kNWK)))
        t = std::max(t, rules.switches[n.sw].time);
    return t > 0 ? Ms(t) + kStepMs : 0;
  }
  // A train heading for the route's signal on the signal's own section; for a signal that
  // faces down, one made standing, turned round, then started.
  void Train(int r, Script *s) const {
    const SignalRule &g = rules.signals[R(r).signal];
    std::string track = Num(rules.sections[g.section].number);
    if (g.up) {
      s->Do("TRAIN " + track);
      return;
    }
    s->Do("TRAIN " + track + " SPEED=0");
    s->Do("REVERSE 1");
    s->Do("SPEED 1 10");
  }
  // Whether the route holds a signal facing its own direction before its last section, where
  // a train may be held inside the route.
  bool SignalInside(int r) const {
    const RouteRule &rt = R(r);
    bool up = rules.signals[rt.signal].up;
    for (size_t i = 0; i + 1 < rt.sections.size(); i++)
      for (const SignalRule &g : rules.signals)
        if (g.section == rt.sections[i] && g.up == up) return true;
    return false;
  }
};

}  // namespace

bool Checker::Run(const Item &item) {
  if (item.kind == Item::kPair && !model_ && !settings_.onSimulator) {
    if (!onModel_) onModel_ = std::make_unique<ModelChecks>(rules_, relays_, settings_);
    std::vector<ModelFinding> onModel;
    if (onModel_->Run(item, &onModel, &tally.triples)) {
      // Only what the simulator shows as well is reported; anything else is the explorer's.
      for (const ModelFinding &f : onModel)
        if (FailingLine(d_, rules_.path, f.v.lines) == f.line)
          Record(f.v.rule, f.v.name, f.v.what, f.v.lines);
        else
          unconfirmed.push_back(f.v);
      State state;
      return onModel.empty() || d_.Read(&state) || d_.Reconnect();
    }
    // The model went down on it: the item runs on the simulator, where the same fault takes
    // the simulator down and is reported so.
    long before = lost_;
    bool answered = Dispatch(item);
    if (lost_ == before)
      unconfirmed.push_back({"simulator-lost",
                             "model-lost",
                             "the model stops answering in the check of routes " +
                                 rules_.RouteName(item.a) + " and " + rules_.RouteName(item.b) +
                                 "; the simulator does not",
                             {}});
    return answered || d_.Reconnect();
  }
  // A simulator that stopped answering is started afresh for the next item.
  return Dispatch(item) || d_.Reconnect();
}

bool Checker::Dispatch(const Item &item) {
  switch (item.kind) {
    case Item::kRoute:
      return RouteAlone(item.a);
    case Item::kPair:
      return Pair(item.a, item.b);
    case Item::kTrain:
      return TrainOver(item.a);
    case Item::kApproach:
      return Approach(item.a);
    case Item::kSwitch:
      return SwitchAlone(item.a);
    case Item::kSearch:
      return settings_.depth <= 0 || Search();
    case Item::kBeyond:
      return Beyond(item.a);
  }
  return true;
}

// A route alone on a clear layout: it sets and cancels whole; set, it holds its switches and
// shows CALL-ON over each section occupied; it is refused over an obstacle; and its elements'
// single failures are as the rules say. The steps after the first need the route to set.
bool Checker::RouteAlone(int r) {
  bool sets = false;
  if (!SetsAndCancels(r, &sets)) return false;
  return !sets ||
         (SwitchesHeld(r) && CallOnOverOccupied(r) && RefusedOverObstacles(r) && FailuresOver(r));
}

// Sets, with its points detected before it counts as set; cancels; leaves nothing behind.
// *sets tells whether all of that held.
bool Checker::SetsAndCancels(int r, bool *sets) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), route = w.RouteLine(r);
  int g = rt.signal;
  Script s(*this);
  if (!s.Load()) return false;
  int throwMs = w.ThrowMs(r, s);
  Terms set;
  w.Set(r, &set);
  Terms moving = {{relays_.Signal(g, kRSR), false}, {relays_.Signal(g, kHR), false}};
  for (const SwitchNeed &n : rt.switches)
    if (rules_.switches[n.sw].time > 0 &&
        !s.Picked(relays_.Switch(n.sw, n.reverse ? kRWK : kNWK))) {
      moving.push_back({relays_.Switch(n.sw, kNWK), false});
      moving.push_back({relays_.Switch(n.sw, kRWK), false});
      moving.push_back({relays_.Switch(n.sw, kLK), true});
    }
  if (!s.Expect(route, false, set.size() > 0 ? Terms{set[0]} : Terms{}, "route-sets",
                "route-sets-" + name, "route " + name + " is not set on a clear layout"))
    return s.ok();
  if (throwMs > 0 &&
      !s.Verify(moving, "points-detected", "points-detected-" + name,
                "route " + name + " counts as set, or its signal clears, while its points move"))
    return s.ok();
  s.Wait(throwMs);
  Terms clear = set;
  clear.push_back({relays_.Signal(g, kHR), true});
  clear.push_back({relays_.Signal(g, kCOR), false});
  clear.push_back({relays_.Signal(g, kASR), true});
  clear.push_back({relays_.Exit(rt.exit, kNXR), true});
  // CLEAR only when the next signal shows proceed: alone, only a route back to itself.
  clear.push_back({relays_.Signal(g, kDR), rules_.NextSignal(r) == g});
  for (int c : rules_.signals[g].routes)
    if (rules_.routes[c].exit != rt.exit)
      clear.push_back({relays_.Exit(rules_.routes[c].exit, kNXR), false});
  for (int t : rt.sections) clear.push_back({relays_.Track(t, kTR), true});
  if (!s.Verify(clear, "route-sets", "route-sets-" + name,
                "route " + name +
                    " is not set and clear, or its signal not at proceed, on a "
                    "clear layout"))
    return s.ok();
  Terms released;
  w.Released(r, &released);
  if (!s.Expect("CANCEL " + Num(w.G(r)), false, released, "cancel-releases",
                "cancel-releases-" + name,
                "cancelling signal " + Num(w.G(r)) + " leaves something of route " + name))
    return s.ok();
  *sets = true;
  return true;
}

// Each switch of the set route refuses to move.
bool Checker::SwitchesHeld(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), route = w.RouteLine(r);
  Script s(*this);
  for (const SwitchNeed &n : rt.switches) {
    std::string sw = Num(rules_.switches[n.sw].number);
    if (!s.Load()) return false;
    int throwMs = w.ThrowMs(r, s);
    s.Do(route);
    s.Wait(throwMs);
    Terms kept = {{relays_.Switch(n.sw, n.reverse ? kRWK : kNWK), true},
                  {relays_.Switch(n.sw, n.reverse ? kNWK : kRWK), false},
                  {relays_.Switch(n.sw, kLK), true}};
    if (!s.Expect("SWITCH " + sw + (n.reverse ? " N" : " R"), true, kept, "locked-switch-moves",
                  "locked-switch-moves-" + sw + "-in-" + name,
                  "switch " + sw + " moves while route " + name + " locks it") &&
        !s.ok())
      return false;
  }
  return true;
}

// Each section occupied puts the signal to CALL-ON, and back to proceed once clear.
bool Checker::CallOnOverOccupied(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), route = w.RouteLine(r);
  int g = rt.signal;
  Script s(*this);
  for (int t : rt.sections) {
    std::string track = Num(rules_.sections[t].number);
    if (!s.Load()) return false;
    int throwMs = w.ThrowMs(r, s);
    s.Do(route);
    s.Wait(throwMs);
    Terms callOn = {{relays_.Signal(g, kHR), false},
                    {relays_.Signal(g, kCOR), true},
                    {relays_.Track(t, kTR), false},
                    {relays_.Track(t, kRR), true}};
    if (!s.Expect("OCCUPY " + track, false, callOn, "signal-over-occupied",
                  "signal-over-occupied-" + track + "-in-" + name,
                  "signal " + Num(w.G(r)) + " does not show CALL-ON with track " + track +
                      " of route " + name + " occupied")) {
      if (!s.ok()) return false;
      continue;
    }
    Terms again = {{relays_.Signal(g, kHR), true}, {relays_.Signal(g, kCOR), false}};
    if (!s.Expect("VACATE " + track, false, again, "signal-after-vacate",
                  "signal-after-vacate-" + track + "-in-" + name,
                  "signal " + Num(w.G(r)) + " does not clear again when track " + track +
                      " of route " + name + " is clear") &&
        !s.ok())
      return false;
  }
  return true;
}

// The route is not set over an occupied section, nor over a switch held the other way.
bool Checker::RefusedOverObstacles(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), route = w.RouteLine(r);
  int g = rt.signal;
  Script s(*this);
  Terms notSet = {{relays_.Signal(g, kINR), false},
                  {relays_.Signal(g, kRSR), false},
                  {relays_.Exit(rt.exit, kESR), false}};
  for (int t : rt.sections) {
    std::string track = Num(rules_.sections[t].number);
    if (!s.Load()) return false;
    s.Do("OCCUPY " + track);
    if (!s.Expect(route, true, notSet, "route-over-occupied",
                  "route-over-occupied-" + track + "-in-" + name,
                  "route " + name + " is set with its track " + track + " occupied") &&
        !s.ok())
      return false;
  }
  for (const SwitchNeed &n : rt.switches) {
    std::string sw = Num(rules_.switches[n.sw].number);
    if (!s.Load()) return false;
    s.Do("SWITCH " + sw + (n.reverse ? " N" : " R") + " HOLD");
    if (!s.Expect(route, true, notSet, "route-over-held-switch",
                  "route-over-held-switch-" + sw + "-in-" + name,
                  "route " + name + " is set with switch " + sw + " held the other way") &&
        !s.ok())
      return false;
  }
  return true;
}

bool Checker::Pair(int a, int b) {
  Words w{rules_, relays_};
  const RouteRule &ra = rules_.routes[a], &rb = rules_.routes[b];
  bool conflict = rules_.Conflict(a, b);
  // Refused, unless its exit is lit already as the end of route a and its signal has a route
  // that is free: then the ROUTE line presses a lit exit and nothing is set.
  bool refused = conflict;
  if (conflict && ra.signal != rb.signal && ra.exit == rb.exit)
    for (int c : rules_.signals[rb.signal].routes)
      if (!rules_.Conflict(a, c)) refused = false;
  Script s(*this);
  if (!s.Load()) return false;
  if (!s.Do(w.RouteLine(a))) return s.ok();  // the route-alone check reports this
  s.Wait(w.ThrowMs(a, s) > 0 ? Ms(rules_.longestThrow) + kStepMs : 0);
  Terms want;
  w.Set(a, &want);
  std::string na = w.Name(a), nb = w.Name(b);
  if (conflict) {
    for (int t : rb.sections)
      if (std::find(ra.sections.begin(), ra.sections.end(), t) == ra.sections.end())
        want.push_back({relays_.Track(t, kRR), false});
    if (rb.exit != ra.exit) want.push_back({relays_.Exit(rb.exit, kESR), false});
    if (rb.signal != ra.signal) want.push_back({relays_.Signal(rb.signal, kRSR), false});
    return s.Expect(w.RouteLine(b), refused, want, "conflict-refused",
                    "conflict-" + na + "-then-" + nb,
                    "route " + nb + " is set while route " + na + " is set; they conflict (" +
                        rules_.Why(a, b) + ")") ||
           s.ok();
  }
  bool ran = s.Do(w.RouteLine(b));
  if (!s.ok()) return false;
  s.Wait(w.ThrowMs(b, s) > 0 ? Ms(rules_.longestThrow) + kStepMs : 0);
  w.Set(b, &want);
  // Each signal shows CLEAR when the signal at its exit shows proceed.
  for (int x : {a, b}) {
    int next = rules_.NextSignal(x);
    bool clear = next == ra.signal || next == rb.signal;
    want.push_back({relays_.Signal(rules_.routes[x].signal, kDR), clear});
  }
  std::string what = "route " + nb + " is not set beside route " + na +
                     ", which it does not "
                     "conflict with";
  if (!ran) {
    s.Record("free-route-sets", "free-" + na + "-then-" + nb, what, want, true);
    return true;
  }
  if (!s.Verify(want, "free-route-sets", "free-" + na + "-then-" + nb, what)) return s.ok();
  // Every third route beside the two, from their state kept.
  if (thirds_) {
    Mark beside;
    s.Keep(&beside);
    for (int c = 0; c < (int)rules_.routes.size(); c++)
      if (c != a && c != b && !Third(a, b, c, beside)) return false;
    if (!s.Back(beside)) return false;
  }
  // Cancelling the second leaves the first as it was: locks two routes share stay locked.
  Terms kept;
  w.Set(a, &kept);
  return s.Expect("CANCEL " + Num(w.G(b)), false, kept, "cancel-keeps-other",
                  "cancel-" + nb + "-keeps-" + na,
                  "cancelling signal " + Num(w.G(b)) + " takes something of route " + na +
                      ", which does not conflict with " + nb) ||
         s.ok();
}

bool Checker::Third(int a, int b, int c, const Mark &beside) {
  Words w{rules_, relays_};
  const RouteRule &ra = rules_.routes[a], &rb = rules_.routes[b], &rc = rules_.routes[c];
  std::string na = w.Name(a), nb = w.Name(b), nc = w.Name(c), two = na + "-" + nb;
  auto in = [](const std::vector<int> &v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  tally.triples++;
  std::vector<Violation> held;  // reported unless a pair of the three shows it
  Script s(*this, &held);
  if (!s.Back(beside)) return false;
  Terms want;
  w.Set(a, &want);
  w.Set(b, &want);
  if (rules_.Conflict(a, c) || rules_.Conflict(b, c)) {
    int with = rules_.Conflict(a, c) ? a : b;
    // Refused, unless its exit is lit already as the end of one of the two and its signal has
    // a route free of both: then the ROUTE line presses a lit exit and nothing is set.
    bool refused = true;
    if (rc.signal != ra.signal && rc.signal != rb.signal &&
        (rc.exit == ra.exit || rc.exit == rb.exit))
      for (int d : rules_.signals[rc.signal].routes)
        if (!rules_.Conflict(a, d) && !rules_.Conflict(b, d)) refused = false;
    for (int t : rc.sections)
      if (!in(ra.sections, t) && !in(rb.sections, t))
        want.push_back({relays_.Track(t, kRR), false});
    if (rc.exit != ra.exit && rc.exit != rb.exit)
      want.push_back({relays_.Exit(rc.exit, kESR), false});
    if (rc.signal != ra.signal && rc.signal != rb.signal)
      want.push_back({relays_.Signal(rc.signal, kRSR), false});
    s.Expect(w.RouteLine(c), refused, want, "conflict-refused", "conflict-" + two + "-then-" + nc,
             "route " + nc + " is set while routes " + na + " and " + nb +
                 " are set; it conflicts with " + w.Name(with) + " (" + rules_.Why(with, c) + ")");
  } else {
    bool ran = s.Do(w.RouteLine(c));
    if (!s.ok()) return false;
    s.Wait(w.ThrowMs(c, s) > 0 ? Ms(rules_.longestThrow) + kStepMs : 0);
    w.Set(c, &want);
    // Each signal shows CLEAR when the signal at its exit shows proceed.
    for (int x : {a, b, c}) {
      int next = rules_.NextSignal(x);
      bool clear = next == ra.signal || next == rb.signal || next == rc.signal;
      want.push_back({relays_.Signal(rules_.routes[x].signal, kDR), clear});
    }
    std::string what = "route " + nc + " is not set beside routes " + na + " and " + nb +
                       ", which it conflicts with neither of";
    if (!ran) {
      s.Record("free-route-sets", "free-" + two + "-then-" + nc, what, want, true);
    } else if (s.Verify(want, "free-route-sets", "free-" + two + "-then-" + nc, what)) {
      // Each of the three cancelled leaves the other two as they were.
      Mark all;
      s.Keep(&all);
      const int three[] = {a, b, c};
      for (int x : three) {
        if (!s.Back(all)) break;
        Terms kept;
        std::string others;
        for (int y : three)
          if (y != x) {
            w.Set(y, &kept);
            others += (others.empty() ? "" : " and ") + w.Name(y);
          }
        std::string g = Num(w.G(x));
        if (!s.Expect("CANCEL " + g, false, kept, "cancel-keeps-other",
                      "cancel-" + w.Name(x) + "-of-" + two + "-" + nc,
                      "cancelling signal " + g + " takes something of routes " + others +
                          ", set beside route " + w.Name(x) + " and conflicting with neither") &&
            !s.ok())
          break;
      }
    }
  }
  for (const Violation &v : held)
    if (!PairShows(a, c) && !PairShows(b, c)) Record(v.rule, v.name, v.what, v.lines);
  return s.ok();
}

bool Checker::PairShows(int a, int b) {
  auto at = pairShows_.find({a, b});
  if (at != pairShows_.end()) return at->second;
  long before = recorded_;
  size_t kept = found.size();
  thirds_ = false;
  Pair(a, b);
  thirds_ = true;
  found.resize(kept, Violation());  // the pair's own check reports it
  bool shows = recorded_ > before;
  pairShows_[{a, b}] = shows;
  return shows;
}

bool Checker::TrainOver(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const SignalRule &sig = rules_.signals[rt.signal];
  if (w.SignalInside(r)) return true;
  std::string name = w.Name(r);
  int g = rt.signal;
  Script s(*this);
  if (!s.Load()) return false;
  if (!s.Do(w.RouteLine(r))) return s.ok();
  s.Wait(w.ThrowMs(r, s));
  w.Train(r, &s);
  if (!s.ok()) return false;
  double metres = rules_.sections[sig.section].length + kTrainLength + 10;
  for (int t : rt.sections) metres += rules_.sections[t].length;
  int steps = (int)std::ceil(metres / kTrainSpeed) + 5;
  size_t n = rt.sections.size();
  std::vector<bool> entered(n, false);
  for (int step = 0; step < steps; step++) {
    State before = s.state();
    auto was = [&](int relay) { return before[relay] == '1'; };
    s.Wait(kTrainStepMs);
    if (!s.ok()) return false;
    bool held = false;
    for (size_t i = 0; i < n; i++) {
      int t = rt.sections[i];
      std::string track = Num(rules_.sections[t].number);
      bool occupied = !s.Picked(relays_.Track(t, kTR));
      if (occupied) entered[i] = true;
      bool routed = s.Picked(relays_.Track(t, kRR));
      held = held || routed;
      // A route into a timed road is released under its standing train (TimedReleases).
      bool timed = i + 1 == n && rules_.exits[rt.exit].release >= 0;
      if (was(relays_.Track(t, kRR)) && occupied && !routed && !timed) {
        s.Verify({{relays_.Track(t, kRR), true}}, "released-under-train",
                 "released-under-train-" + track + "-in-" + name,
                 "track " + track + " of route " + name + " is released with the train on it");
        return true;
      }
      if (was(relays_.Track(t, kRR)) && !routed) {
        for (size_t j = 0; j < i; j++)
          if (s.Picked(relays_.Track(rt.sections[j], kRR)) && entered[i]) {
            std::string behind = Num(rules_.sections[rt.sections[j]].number);
            s.Verify({{relays_.Track(rt.sections[j], kRR), false}}, "released-in-order",
                     "released-in-order-" + behind + "-in-" + name,
                     "track " + behind + " of route " + name +
                         " stays locked behind the train after a track beyond it is released");
            return true;
          }
        if (!entered[i]) {
          s.Verify({{relays_.Track(t, kRR), true}}, "released-ahead-of-train",
                   "released-ahead-of-train-" + track + "-in-" + name,
                   "track " + track + " of route " + name +
                       " is released before the train has run over it");
          return true;
        }
      }
    }
    for (const SwitchNeed &nd : rt.switches) {
      int lk = relays_.Switch(nd.sw, kLK);
      if (was(lk) && !s.Picked(lk) && s.Picked(relays_.Track(rt.sections[nd.holder], kRR))) {
        std::string sw = Num(rules_.switches[nd.sw].number);
        s.Verify({{lk, true}}, "switch-unlocked-early",
                 "switch-unlocked-early-" + sw + "-in-" + name,
                 "switch " + sw + " is unlocked while track " +
                     Num(rules_.sections[rt.sections[nd.holder]].number) + " of route " + name +
                     " holding it is locked");
        return true;
      }
    }
    // Flank points stay locked until the route is released whole.
    for (const SwitchNeed &nd : rt.flank) {
      int flk = relays_.FlankLocked(nd.sw);
      if (held && was(flk) && !s.Picked(flk)) {
        std::string sw = Num(rules_.switches[nd.sw].number);
        s.Verify({{flk, true}}, "switch-unlocked-early",
                 "flank-unlocked-early-" + sw + "-in-" + name,
                 "flank point " + sw + " is unlocked while route " + name + " is locked");
        return true;
      }
    }
    if (entered[0] &&
        !s.Verify({{relays_.Signal(g, kHR), false}, {relays_.Signal(g, kCOR), false}},
                  "signal-passed-stop", "signal-passed-stop-" + name,
                  "signal " + Num(w.G(r)) + " is not at stop after the train has passed it"))
      return true;
    if (!held) break;
  }
  Terms released;
  w.Released(r, &released);
  if (!s.Expect("KILL 1", false, released, "train-releases", "train-releases-" + name,
                "route " + name + " is not released behind a train that has run over it"))
    return s.ok();
  return Fleeted(r);
}

// A fleeted route stays set behind the train and its signal clears again once the route is
// clear; UNFLEET ends fleeting and leaves the route set.
bool Checker::Fleeted(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const SignalRule &sig = rules_.signals[rt.signal];
  std::string name = w.Name(r), g = Num(sig.number);
  Script s(*this);
  if (!s.Load()) return false;
  if (!s.Do(w.RouteLine(r))) return s.ok();
  s.Wait(w.ThrowMs(r, s));
  if (!s.Expect("FLEET " + g, false, {{relays_.Signal(rt.signal, kFLR), true}}, "fleet",
                "fleet-" + name, "signal " + g + " is not fleeted by FLEET"))
    return s.ok();
  w.Train(r, &s);
  // Until the train is past the signal and in the route, then gone.
  double metres = sig.up ? rules_.sections[sig.section].length : 0;
  s.Wait(Ms(metres / kTrainSpeed) + kTrainStepMs);
  if (!s.ok()) return false;
  if (s.Picked(relays_.Track(rt.sections[0], kTR))) return true;  // not in the route yet
  if (!s.Verify({{relays_.Signal(rt.signal, kHR), false}}, "signal-passed-stop",
                "fleet-passed-stop-" + name,
                "fleeted signal " + g + " is not at stop with a train in route " + name))
    return s.ok();
  // On until the train is clear of every section before the route's last: a route fleeted
  // in part releases those behind it.
  double rest = kTrainLength;
  for (size_t i = 0; i + 1 < rt.sections.size(); i++)
    rest += rules_.sections[rt.sections[i]].length;
  if (rt.sections.size() > 1) s.Wait(Ms(rest / kTrainSpeed) + kTrainStepMs);
  if (!s.ok()) return false;
  Terms again;
  w.Set(r, &again);
  again.push_back({relays_.Signal(rt.signal, kFLR), true});
  again.push_back({relays_.Signal(rt.signal, kHR), true});
  if (!s.Expect("KILL 1", false, again, "fleet", "fleet-" + name,
                "fleeted route " + name +
                    " is not set again, its signal at proceed, once the "
                    "train is gone"))
    return s.ok();
  Terms kept;
  w.Set(r, &kept);
  kept.push_back({relays_.Signal(rt.signal, kFLR), false});
  return s.Expect("UNFLEET " + g, false, kept, "fleet", "unfleet-" + name,
                  "UNFLEET " + g + " does not end fleeting, or takes route " + name) ||
         s.ok();
}

bool Checker::Approach(int r) {
  if (!LampOutApproach(r)) return false;
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const SignalRule &sig = rules_.signals[rt.signal];
  std::string name = w.Name(r), cancel = "CANCEL " + Num(sig.number);
  Script s(*this);
  if (!s.Load()) return false;
  if (!s.Do(w.RouteLine(r))) return s.ok();
  s.Wait(w.ThrowMs(r, s));
  w.Train(r, &s);
  if (!s.ok()) return false;
  Terms released;
  w.Released(r, &released);
  if (!sig.approachLocked)
    return s.Expect(cancel, false, released, "cancel-with-train-releases",
                    "cancel-with-train-releases-" + name,
                    "signal " + Num(sig.number) + ", not approach locked, keeps route " + name +
                        " after a cancel with a train approaching") ||
           s.ok();
  Terms kept;
  w.Set(r, &kept);
  kept.push_back({relays_.Signal(rt.signal, kASR), false});
  kept.push_back({relays_.Signal(rt.signal, kHR), false});
  if (!s.Expect(cancel, false, kept, "approach-locking", "approach-locking-" + name,
                "route " + name +
                    " is not kept locked after a cancel with a train approaching "
                    "signal " +
                    Num(sig.number)))
    return s.ok();
  if (!s.Expect(cancel, false, kept, "approach-locked-cancel", "approach-locked-cancel-" + name,
                "a second cancel of signal " + Num(sig.number) + " releases route " + name +
                    " while it is approach locked"))
    return s.ok();
  // The train stops at the signal, or the time release runs out: the route is released.
  double stand = sig.up ? rules_.sections[sig.section].length / kTrainSpeed : 0;
  s.Wait(Ms(std::min(stand, sig.release)) + kTrainStepMs);
  if (!s.Verify(released, "approach-release", "approach-release-" + name,
                "route " + name + " is not released once the train stands at signal " +
                    Num(sig.number) + " or the time release has run out"))
    return s.ok();
  // A train so slow that it is still on its way when the time release runs out: the route
  // stays locked until then, and is released then. Only a signal facing up, where a new train
  // starts the length of the section away.
  double metres = rules_.sections[sig.section].length;
  double speed = std::floor(metres / (sig.release + 10) * 1000) / 1000;
  if (!sig.up || speed < 0.01) return true;
  if (!s.Load()) return false;
  s.Do(w.RouteLine(r));
  s.Wait(w.ThrowMs(r, s));
  char option[64];
  snprintf(option, sizeof option, " SPEED=%.3f", speed);
  s.Do("TRAIN " + Num(rules_.sections[sig.section].number) + option);
  s.Do(cancel);
  int releaseMs = Ms(sig.release);
  if (releaseMs >= 2 * kTrainStepMs) {
    s.Wait(releaseMs - kTrainStepMs);
    Terms still = {{relays_.Signal(rt.signal, kINR), true},
                   {relays_.Signal(rt.signal, kRSR), true},
                   {relays_.Signal(rt.signal, kASR), false}};
    if (!s.Verify(still, "time-release", "time-release-early-" + name,
                  "route " + name + " is released before its time release of " +
                      Num((int)sig.release) + " s has run out, with a train approaching"))
      return s.ok();
    s.Wait(2 * kTrainStepMs);
  } else {
    s.Wait(releaseMs + kTrainStepMs);
  }
  return s.Verify(released, "time-release", "time-release-" + name,
                  "route " + name + " is not released when its time release has run out") ||
         s.ok();
}

bool Checker::SwitchAlone(int sw) {
  const SwitchRule &w = rules_.switches[sw];
  std::string n = Num(w.number), track = Num(rules_.sections[w.section].number);
  int throwMs = w.time > 0 ? Ms(w.time) + kStepMs : 0;
  int nwk = relays_.Switch(sw, kNWK), rwk = relays_.Switch(sw, kRWK);
  int lk = relays_.Switch(sw, kLK), hk = relays_.Switch(sw, kHK);
  Script s(*this);
  // A free switch throws, with neither detection while its points move, and its key holds.
  if (!s.Load()) return false;
  if (!s.Expect("SWITCH " + n + " R", false, {}, "switch-throws", "switch-throws-" + n,
                "free switch " + n + " does not throw"))
    return s.ok();
  if (throwMs > 0 &&
      !s.Verify({{nwk, false}, {rwk, false}}, "points-detected", "points-detected-" + n,
                "switch " + n + " is detected while its points move"))
    return s.ok();
  s.Wait(throwMs);
  if (!s.Verify({{nwk, false}, {rwk, true}, {lk, false}, {hk, false}}, "switch-throws",
                "switch-throws-" + n, "switch " + n + " is not detected reverse once thrown"))
    return s.ok();
  s.Do("SWITCH " + n + " N HOLD");
  s.Wait(throwMs);
  if (!s.Verify({{nwk, true}, {rwk, false}, {hk, true}}, "switch-key", "switch-key-" + n,
                "switch " + n +
                    " thrown normal with its key held is not detected so, or its "
                    "key not held"))
    return s.ok();
  if (!s.Expect("SWITCH " + n + " N", false, {{hk, false}}, "switch-key", "switch-key-" + n,
                "switch " + n + " keeps its key held after a throw without hold"))
    return s.ok();
  // Points with a train or a hand on their section stay where they lie.
  if (!s.Load()) return false;
  s.Do("OCCUPY " + track);
  return s.Expect("SWITCH " + n + " R", true, {{nwk, true}, {rwk, false}}, "switch-under-train",
                  "switch-under-train-" + n,
                  "switch " + n + " moves with its track " + track + " occupied") ||
         s.ok();
}

// ---- Overlaps, flank points, crossings and timed releases --------------------------------

bool Checker::Beyond(int r) {
  return OverlapHeld(r) && FlankPoints(r) && Crossings(r) && TimedReleases(r);
}

// The overlap is clear before the route sets, stays locked with it, and holds its signal at
// stop while any of it is occupied.
bool Checker::OverlapHeld(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const ExitRule &x = rules_.exits[rt.exit];
  std::string name = w.Name(r), route = w.RouteLine(r), g = Num(w.G(r));
  for (int t : x.overlap) {
    std::string track = Num(rules_.sections[t].number);
    Script s(*this);
    if (!s.Load()) return false;
    s.Do("OCCUPY " + track);
    if (!s.Expect(route, true, {{relays_.Exit(rt.exit, kESR), false}}, "overlap-clear",
                  "overlap-clear-" + track + "-in-" + name,
                  "route " + name + " is set with track " + track + " of its overlap occupied"))
      return s.ok();
    if (!s.Load()) return false;
    s.Do(route);
    s.Wait(w.ThrowMs(r, s));
    Terms stop = {{relays_.Signal(rt.signal, kHR), false},
                  {relays_.Signal(rt.signal, kCOR), false},
                  {relays_.OverlapHeld(t), true}};
    if (!s.Expect("OCCUPY " + track, false, stop, "overlap-occupied",
                  "overlap-occupied-" + track + "-in-" + name,
                  "signal " + g + " does not show STOP with track " + track +
                      " of the overlap of route " + name + " occupied"))
      return s.ok();
    if (!s.Expect("VACATE " + track, false, {{relays_.Signal(rt.signal, kHR), true}},
                  "overlap-vacated", "overlap-vacated-" + track + "-in-" + name,
                  "signal " + g + " does not clear again when track " + track +
                      " of the overlap of route " + name + " is clear"))
      return s.ok();
  }
  for (const SwitchNeed &n : x.overlapSwitches) {
    std::string sw = Num(rules_.switches[n.sw].number);
    Script s(*this);
    if (!s.Load()) return false;
    s.Do(route);
    s.Wait(w.ThrowMs(r, s));
    Terms kept = {{relays_.Switch(n.sw, n.reverse ? kRWK : kNWK), true},
                  {relays_.Switch(n.sw, kLK), true}};
    if (!s.Expect(
            "SWITCH " + sw + (n.reverse ? " N" : " R"), true, kept, "overlap-switch-moves",
            "overlap-switch-moves-" + sw + "-in-" + name,
            "switch " + sw + " of the overlap of route " + name + " moves while the route is set"))
      return s.ok();
  }
  return true;
}

// A flank point lying the other way is moved into place and locked; held there by its key,
// it keeps the route from setting.
bool Checker::FlankPoints(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), route = w.RouteLine(r);
  for (const SwitchNeed &n : rt.flank) {
    std::string sw = Num(rules_.switches[n.sw].number), away = n.reverse ? " N" : " R";
    int throwMs = Ms(rules_.switches[n.sw].time) + kStepMs;
    Script s(*this);
    if (!s.Load()) return false;
    s.Do("SWITCH " + sw + away);
    s.Wait(throwMs);
    int routeMs = w.ThrowMs(r, s);
    s.Do(route);
    s.Wait(routeMs);
    Terms set;
    w.Set(r, &set);
    if (!s.Verify(
            set, "flank-locked", "flank-locked-" + sw + "-in-" + name,
            "route " + name + " does not move its flank point " + sw + " into place and lock it"))
      return s.ok();
    Terms kept = {{relays_.Switch(n.sw, n.reverse ? kRWK : kNWK), true},
                  {relays_.FlankLocked(n.sw), true}};
    if (!s.Expect("SWITCH " + sw + away, true, kept, "flank-switch-moves",
                  "flank-switch-moves-" + sw + "-in-" + name,
                  "flank point " + sw + " of route " + name + " moves while the route is set"))
      return s.ok();
    if (!s.Load()) return false;
    s.Do("SWITCH " + sw + away + " HOLD");
    s.Wait(throwMs);
    if (!s.Expect(route, true, {{relays_.Exit(rt.exit, kESR), false}}, "flank-held",
                  "flank-held-" + sw + "-in-" + name,
                  "route " + name + " is set with its flank point " + sw +
                      " held the other way by its key"))
      return s.ok();
  }
  return true;
}

// The other track of a diamond occupied: a route over either is refused, and a signal that
// shows proceed over one goes to stop.
bool Checker::Crossings(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), route = w.RouteLine(r), g = Num(w.G(r));
  std::vector<int> used = rt.sections;
  const ExitRule &x = rules_.exits[rt.exit];
  used.insert(used.end(), x.overlap.begin(), x.overlap.end());
  for (int t : used) {
    int c = rules_.sections[t].crossing;
    if (c < 0) continue;
    std::string other = Num(rules_.sections[c].number), what = " with track " + other +
                                                               ", which crosses its track " +
                                                               Num(rules_.sections[t].number);
    Script s(*this);
    if (!s.Load()) return false;
    s.Do("OCCUPY " + other);
    if (!s.Expect(route, true, {{relays_.Exit(rt.exit, kESR), false}}, "crossing-refused",
                  "crossing-refused-" + other + "-in-" + name,
                  "route " + name + " is set" + what + ", occupied"))
      return s.ok();
    if (!s.Load()) return false;
    s.Do(route);
    s.Wait(w.ThrowMs(r, s));
    Terms stop = {{relays_.Signal(rt.signal, kHR), false},
                  {relays_.Signal(rt.signal, kCOR), false}};
    if (!s.Expect("OCCUPY " + other, false, stop, "crossing-stop",
                  "crossing-stop-" + other + "-in-" + name,
                  "signal " + g + " does not show STOP over route " + name + what + ", occupied"))
      return s.ok();
    if (!s.Expect("VACATE " + other, false, {{relays_.Signal(rt.signal, kHR), true}},
                  "crossing-vacated", "crossing-vacated-" + other + "-in-" + name,
                  "signal " + g + " does not clear again over route " + name + what + ", clear"))
      return s.ok();
  }
  return true;
}

// A train run up to the exit stands there: the overlap is released its time later, the route
// into a timed road its time later, each not before; and a train running on into a route set
// beyond frees the overlap at once.
bool Checker::TimedReleases(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const SignalRule &sig = rules_.signals[rt.signal];
  const ExitRule &x = rules_.exits[rt.exit];
  // The train must stand at the exit: a signal there at stop, or the end of the line; and
  // run there at its speed from its start, which only a train made running up does.
  if (!sig.up || w.SignalInside(r) || (x.next < 0 && !x.endOfLine)) return true;
  std::string name = w.Name(r), route = w.RouteLine(r);
  double metres = rules_.sections[sig.section].length;
  for (int t : rt.sections) metres += rules_.sections[t].length;
  int arriveMs = Ms(metres / kTrainSpeed) + 2 * kStepMs;
  int last = rt.sections.back();
  struct Release {
    double seconds;
    Terms held, gone;
    const char *rule, *what;
  };
  std::vector<Release> releases;
  if (x.hasOverlap && x.overlapRelease >= 0) {
    Release o{x.overlapRelease, {}, {}, "overlap-release", "the overlap of route "};
    if (x.release >= 0 && x.release < o.seconds) o.seconds = x.release;  // gone with the route
    o.held.push_back({relays_.OverlapSet(rt.exit), true});
    o.gone.push_back({relays_.OverlapSet(rt.exit), false});
    for (int t : x.overlap) {
      o.held.push_back({relays_.OverlapHeld(t), true});
      o.gone.push_back({relays_.OverlapHeld(t), false});
    }
    for (const SwitchNeed &n : x.overlapSwitches)
      o.gone.push_back({relays_.Switch(n.sw, kLK), false});
    releases.push_back(o);
  }
  if (x.release >= 0) {
    Release e{x.release, {}, {}, "exit-release", "route "};
    e.held = {{relays_.Exit(rt.exit, kESR), true}, {relays_.Track(last, kRR), true}};
    e.gone = {{relays_.Exit(rt.exit, kESR), false},
              {relays_.Exit(rt.exit, kNXR), false},
              {relays_.Track(last, kRR), false},
              {relays_.Signal(rt.signal, kINR), false},
              {relays_.Track(last, kTR), false}};
    releases.push_back(e);
  }
  for (const Release &rel : releases) {
    std::string what = std::string(rel.what) + name;
    Script s(*this);
    if (!s.Load()) return false;
    int throwMs = w.ThrowMs(r, s);
    s.Do(route);
    s.Wait(throwMs);
    w.Train(r, &s);
    s.Wait(arriveMs);
    if (rel.seconds >= 1) {
      s.Wait(Ms(rel.seconds) - 500);
      if (!s.Verify(rel.held, rel.rule, std::string(rel.rule) + "-early-" + name,
                    what + " is released before its train has stood " + Num((int)rel.seconds) +
                        " s in its last track"))
        return s.ok();
      s.Wait(1000);
    } else {
      s.Wait(Ms(rel.seconds) + 1000);
    }
    if (!s.Verify(rel.gone, rel.rule, std::string(rel.rule) + "-" + name,
                  what + " is not released once its train has stood its time in its last track"))
      return s.ok();
  }
  if (!x.hasOverlap || x.next < 0) return true;
  for (int on : rules_.signals[x.next].routes) {
    if (rules_.Conflict(r, on) || rules_.sections[rules_.routes[on].sections[0]].length <= 10)
      continue;
    // Fleeted, the route keeps its overlap for the next train, as it keeps its sections.
    for (bool fleet : {false, true}) {
      Script s(*this);
      if (!s.Load()) return false;
      int throwMs = w.ThrowMs(r, s);
      s.Do(route);
      if (fleet) s.Do("FLEET " + Num(w.G(r)));
      s.Wait(throwMs);
      throwMs = w.ThrowMs(on, s);
      s.Do(w.RouteLine(on));
      s.Wait(throwMs);
      w.Train(r, &s);
      s.Wait(arriveMs + kTrainStepMs);  // its head a little way into route beyond
      if (!fleet && !s.Verify({{relays_.OverlapSet(rt.exit), false}}, "overlap-run-on",
                              "overlap-run-on-" + name,
                              "the overlap of route " + name +
                                  " is kept after its train runs on into route " + w.Name(on)))
        return s.ok();
      if (fleet &&
          !s.Verify({{relays_.OverlapSet(rt.exit), true}}, "fleet", "fleet-overlap-run-on-" + name,
                    "fleeted route " + name +
                        " releases its overlap when its train runs "
                        "on into route " +
                        w.Name(on)))
        return s.ok();
    }
    break;
  }
  return true;
}

bool Checker::FailuresOver(int r) { return TrackFailed(r) && PointsFailed(r) && LampFailed(r); }

// A failed track looks occupied: the signal reading over it shows no proceed aspect, the
// route keeps its locks, and the repair clears the signal again. Failed under a train that
// has passed the signal, it stays occupied when the train is gone, so the route stays locked
// there until the repair releases it behind the train.
bool Checker::TrackFailed(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const SignalRule &sig = rules_.signals[rt.signal];
  std::string name = w.Name(r), g = Num(sig.number);
  int hr = relays_.Signal(rt.signal, kHR);
  for (int t : rt.sections) {
    std::string track = Num(rules_.sections[t].number);
    Script s(*this);
    if (!s.Load()) return false;
    s.Do(w.RouteLine(r));
    s.Wait(w.ThrowMs(r, s));
    Terms held;
    w.Set(r, &held);
    held.push_back({hr, false});
    held.push_back({relays_.Track(t, kTR), false});
    if (!s.Expect("FAIL TRACK " + track, false, held, "failed-track",
                  "failed-track-" + track + "-in-" + name,
                  "signal " + g + " shows a proceed aspect, or route " + name +
                      " loses a lock, with its track " + track + " failed"))
      return s.ok();
    if (!s.Expect("REPAIR TRACK " + track, false, {{hr, true}, {relays_.Track(t, kTR), true}},
                  "failed-track-repaired", "failed-track-repaired-" + track + "-in-" + name,
                  "signal " + g + " does not clear again once track " + track + " of route " +
                      name + " is repaired"))
      return s.ok();
    // Failed first, the track keeps the route from setting.
    if (!s.Load()) return false;
    s.Do("FAIL TRACK " + track);
    Terms notSet = {{relays_.Signal(rt.signal, kINR), false},
                    {relays_.Signal(rt.signal, kRSR), false},
                    {relays_.Exit(rt.exit, kESR), false}};
    if (!s.Expect(w.RouteLine(r), true, notSet, "route-over-failed-track",
                  "route-over-failed-track-" + track + "-in-" + name,
                  "route " + name + " is set over its failed track " + track))
      return s.ok();
  }
  int first = rt.sections[0];
  std::string track = Num(rules_.sections[first].number);
  Script s(*this);
  if (!s.Load()) return false;
  s.Do(w.RouteLine(r));
  s.Wait(w.ThrowMs(r, s));
  w.Train(r, &s);
  double metres = sig.up ? rules_.sections[sig.section].length : 0;
  s.Wait(Ms(metres / kTrainSpeed) + kTrainStepMs);
  if (!s.ok()) return false;
  if (s.Picked(relays_.Track(first, kTR))) return true;  // not in the route yet
  s.Do("FAIL TRACK " + track);
  Terms kept = {{relays_.Track(first, kTR), false}, {relays_.Track(first, kRR), true}, {hr, false}};
  if (!s.Expect("KILL 1", false, kept, "failed-track-after-train",
                "failed-track-after-train-" + track + "-in-" + name,
                "failed track " + track + " of route " + name +
                    " reads clear, or is released, once the train on it is gone"))
    return s.ok();
  return s.Expect("REPAIR TRACK " + track, false,
                  {{relays_.Track(first, kTR), true}, {relays_.Track(first, kRR), false}},
                  "failed-track-repaired", "failed-track-released-" + track + "-in-" + name,
                  "track " + track + " of route " + name +
                      " is not released behind the train once repaired") ||
         s.ok();
}

// Points that lose detection under the set route: neither detection relay, the signal at
// stop at once, the route locked; repaired, the route is proved again and the signal clears.
bool Checker::PointsFailed(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), g = Num(rules_.signals[rt.signal].number);
  int hr = relays_.Signal(rt.signal, kHR), rsr = relays_.Signal(rt.signal, kRSR);
  for (const SwitchNeed &n : rt.switches) {
    std::string sw = Num(rules_.switches[n.sw].number);
    Script s(*this);
    if (!s.Load()) return false;
    s.Do(w.RouteLine(r));
    s.Wait(w.ThrowMs(r, s));
    Terms lost = {{hr, false},
                  {relays_.Signal(rt.signal, kCOR), false},
                  {rsr, false},
                  {relays_.Switch(n.sw, kNWK), false},
                  {relays_.Switch(n.sw, kRWK), false},
                  {relays_.Switch(n.sw, kLK), true},
                  {relays_.Signal(rt.signal, kINR), true},
                  {relays_.Exit(rt.exit, kESR), true}};
    for (int t : rt.sections) lost.push_back({relays_.Track(t, kRR), true});
    if (!s.Expect("FAIL POINTS " + sw, false, lost, "lost-detection",
                  "lost-detection-" + sw + "-in-" + name,
                  "signal " + g + " is not at stop, or route " + name +
                      " not kept locked, once switch " + sw + " has lost detection"))
      return s.ok();
    Terms proved;
    w.Set(r, &proved);
    proved.push_back({hr, true});
    if (!s.Expect("REPAIR POINTS " + sw, false, proved, "lost-detection-repaired",
                  "lost-detection-repaired-" + sw + "-in-" + name,
                  "route " + name + " is not proved again, or signal " + g +
                      " does not clear, once the detection of switch " + sw + " is repaired"))
      return s.ok();
    // Lost first, the route sets and locks over the points but is never proved.
    if (!s.Load()) return false;
    s.Do("FAIL POINTS " + sw);
    s.Do(w.RouteLine(r));
    s.Wait(w.ThrowMs(r, s) > 0 ? Ms(rules_.switches[n.sw].time) + kStepMs : 0);
    if (!s.Verify({{hr, false}, {rsr, false}, {relays_.Switch(n.sw, kLK), true}}, "lost-detection",
                  "route-over-lost-detection-" + sw + "-in-" + name,
                  "route " + name + " is proved, or signal " + g + " clears, over switch " + sw +
                      " without detection"))
      return s.ok();
  }
  return true;
}

// A lamp out at the signal the route reads to holds the route's signal at stop: the red lamp
// of that signal at stop (it goes dark), or the lamp of the proceed aspect it shows for a
// route of its own. The route's own signal loses the lamp of the aspect it shows and no longer
// shows CLEAR, nor a proceed aspect when it showed APPROACH. Each repair clears it again.
bool Checker::LampFailed(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  std::string name = w.Name(r), g = Num(rules_.signals[rt.signal].number);
  int hr = relays_.Signal(rt.signal, kHR), dr = relays_.Signal(rt.signal, kDR);
  int next = rules_.NextSignal(r);
  {
    Script s(*this);
    if (!s.Load()) return false;
    s.Do(w.RouteLine(r));
    s.Wait(w.ThrowMs(r, s));
    Terms out = {{dr, false}};
    if (!s.Picked(dr)) out.push_back({hr, false});
    if (!s.Expect("FAIL LAMP " + g, false, out, "failed-lamp", "failed-lamp-" + g + "-in-" + name,
                  "signal " + g + " shows its aspect with the lamp of that aspect failed"))
      return s.ok();
    if (!s.Expect("REPAIR LAMP " + g, false, {{hr, true}}, "failed-lamp-repaired",
                  "failed-lamp-repaired-" + g + "-in-" + name,
                  "signal " + g + " does not clear again for route " + name +
                      " once its lamps are repaired"))
      return s.ok();
  }
  if (next < 0 || next == rt.signal) return true;
  std::string ahead = Num(rules_.signals[next].number);
  // The signal ahead at stop, then clear for each of its routes that route r leaves free.
  std::vector<int> beyond = {-1};
  for (int c : rules_.signals[next].routes)
    if (!rules_.Conflict(r, c)) beyond.push_back(c);
  for (int c : beyond) {
    Script s(*this);
    if (!s.Load()) return false;
    s.Do(w.RouteLine(r));
    if (c >= 0) s.Do(w.RouteLine(c));
    s.Wait(std::max(w.ThrowMs(r, s), c >= 0 ? w.ThrowMs(c, s) : 0));
    std::string shown = c >= 0 ? "cleared for route " + w.Name(c) : "at stop";
    Terms held = {{hr, false}, {relays_.Signal(rt.signal, kCOR), false}};
    if (!s.Expect("FAIL LAMP " + ahead, false, held, "lamp-not-proved",
                  "lamp-not-proved-" + ahead + "-" + (c >= 0 ? w.Name(c) : "stop") + "-for-" + name,
                  "signal " + g + " is not held at stop with a lamp out at signal " + ahead +
                      " ahead (" + shown + ")"))
      return s.ok();
    if (!s.Expect(
            "REPAIR LAMP " + ahead, false, {{hr, true}}, "lamp-not-proved",
            "lamp-repaired-" + ahead + "-for-" + name,
            "signal " + g + " does not clear again once signal " + ahead + " ahead is repaired"))
      return s.ok();
    // Showing CLEAR, g loses its green lamp and shows APPROACH, the next it can light.
    if (c < 0 || !s.Picked(dr)) continue;
    if (!s.Expect("FAIL LAMP " + g, false, {{dr, false}, {hr, true}}, "failed-lamp",
                  "failed-lamp-clear-" + g + "-in-" + name,
                  "signal " + g +
                      " showing CLEAR does not step down to APPROACH when its "
                      "green lamp fails"))
      return s.ok();
  }
  return true;
}

// An approach locked signal whose lamp fails while a train approaches still approach locks
// on a cancel: the driver may have seen it clear.
bool Checker::LampOutApproach(int r) {
  Words w{rules_, relays_};
  const RouteRule &rt = rules_.routes[r];
  const SignalRule &sig = rules_.signals[rt.signal];
  if (!sig.approachLocked) return true;
  std::string name = w.Name(r), g = Num(sig.number);
  Script s(*this);
  if (!s.Load()) return false;
  if (!s.Do(w.RouteLine(r))) return s.ok();
  s.Wait(w.ThrowMs(r, s));
  w.Train(r, &s);
  s.Do("FAIL LAMP " + g);
  if (!s.ok()) return false;
  Terms kept;
  w.Set(r, &kept);
  kept.push_back({relays_.Signal(rt.signal, kASR), false});
  return s.Expect("CANCEL " + g, false, kept, "approach-locking",
                  "approach-locking-lamp-out-" + name,
                  "route " + name +
                      " is not kept locked after a cancel with a train "
                      "approaching signal " +
                      g + ", whose lamp had failed") ||
         s.ok();
}

}  // namespace explore
