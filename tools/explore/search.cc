// The bounded search: breadth first over the operator's actions and a train, from the layout
// as loaded, checking every step against the rules. It runs on the model in this process
// (tools/explore/model.h), each state put back from a copy; every violation it finds is run
// again as its scenario on the simulator, and kept only when the simulator shows it too.
#include "tools/explore/beyond.h"
#include "tools/explore/checks.h"
#include "tools/explore/journal.h"
#include "tools/explore/model.h"
#include "tools/explore/state_keys.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace explore {

namespace {

const int kSearchWaitMs = 2000;
const int kClockStepMs = 50;        // the simulator's clock step: every wait is a whole number
const int kLongestWaitMs = 600000;  // a wait for the next change looks no further
const double kTrainSpeed = 10;

// A train the explorer made: where, which way, and how long ago.
struct TrainRun {
  int section = 0;
  bool up = true;
  int ageMs = 0;
};

// A route the explorer set, watched until it is released whole: which of its sections have
// been released, and which a train or a hand has stood on since it was set.
struct Routed {
  int route = 0;
  std::vector<char> released, entered;
};

// A failure the explorer made, with what the rules need to know of it: for a lamp, the
// aspect whose lamp went out (the one shown then); for points, where they were detected
// then, while they stay locked there (-1 once they may have moved).
struct Failure {
  enum What { kTrack, kPoints, kLamp } what;
  int element = 0;  // index of the section, switch or signal
  int lamp = 0;     // kLamp: kRedLamp ... kGreenLamp
  int lies = -1;    // kPoints: 0 normal, 1 reverse, -1 not known
  bool operator==(const Failure &o) const { return what == o.what && element == o.element; }
};
enum { kRedLamp, kCallOnLamp, kYellowLamp, kGreenLamp };

// What the explorer knows of a state besides its relays: what it did to get there. A field
// added here is packed in Level too, and hashed in Key when it decides the future.
struct Node {
  int trail = -1;  // its entry in the search's trail, -1 for the layout as loaded
  State state;
  std::vector<int> hand;                // sections it occupied by hand
  std::map<int, std::vector<int>> lit;  // signal -> routes whose exits its Initiate lit
  std::vector<int> litOrder;            // signals in the order they were initiated
  std::vector<TrainRun> trains;         // train i + 1 is trains[i]
  std::vector<Routed> routes;           // by route index
  std::vector<Failure> failed;          // in the order made
  int last = -1;                        // the action that led here, as ActionId numbers it
  // What the explorer did that its foresight depends on, after the model's own key.
  void Key(KeyHash *k) const {
    k->Put(hand.size());
    for (int t : hand) k->Put(t);
    k->Put(litOrder.size());
    for (int g : litOrder) {
      const std::vector<int> &routes = lit.at(g);
      k->Put(g);
      k->Put(routes.size());
      for (int r : routes) k->Put(r);
    }
    k->Put(trains.size());
    for (const TrainRun &t : trains) {
      k->Put(t.section);
      k->Put(t.up);
      k->Put(t.ageMs);
    }
    k->Put(routes.size());
    for (const Routed &r : routes) {
      k->Put(r.route);
      for (size_t i = 0; i < r.released.size(); i++) k->Put(r.released[i] + 2 * r.entered[i]);
    }
    k->Put(failed.size());
    for (const Failure &f : failed) {
      k->Put(f.what);
      k->Put(f.element);
      k->Put(f.lamp);
      k->Put(f.lies);
    }
  }
};

// A level of the search: each state packed into a few words in one array, its relays a bit
// each, so that a frontier of millions fits in memory. A field added to Node is packed too.
class Level {
 public:
  size_t size() const { return at_.size(); }
  void Push(const Node &n) {
    at_.push_back(words_.size());
    Put(n.trail);
    Put(n.last);
    Put(n.state.size());
    for (size_t i = 0; i < n.state.size(); i += 32) {
      uint32_t bits = 0;
      for (size_t j = i; j < i + 32 && j < n.state.size(); j++)
        bits |= (uint32_t)(n.state[j] == '1') << (j - i);
      words_.push_back(bits);
    }
    PutAll(n.hand);
    Put(n.litOrder.size());
    for (int g : n.litOrder) {
      Put(g);
      PutAll(n.lit.at(g));
    }
    Put(n.trains.size());
    for (const TrainRun &t : n.trains) {
      Put(t.section);
      Put(t.up);
      Put(t.ageMs);
    }
    Put(n.routes.size());
    for (const Routed &r : n.routes) {
      Put(r.route);
      Put(r.released.size());
      for (size_t i = 0; i < r.released.size(); i++) Put(r.released[i] + 2 * r.entered[i]);
    }
    Put(n.failed.size());
    for (const Failure &f : n.failed) {
      Put(f.what);
      Put(f.element);
      Put(f.lamp);
      Put(f.lies);
    }
  }
  Node Get(size_t i) const {
    const uint32_t *w = words_.data() + at_[i];
    auto get = [&w] { return (int)*w++; };
    Node n;
    n.trail = get();
    n.last = get();
    n.state.resize(get());
    for (size_t i = 0; i < n.state.size(); i += 32, w++)
      for (size_t j = i; j < i + 32 && j < n.state.size(); j++)
        n.state[j] = *w >> (j - i) & 1 ? '1' : '0';
    n.hand.resize(get());
    for (int &t : n.hand) t = get();
    n.litOrder.resize(get());
    for (int &g : n.litOrder) {
      g = get();
      std::vector<int> &routes = n.lit[g];
      routes.resize(get());
      for (int &r : routes) r = get();
    }
    n.trains.resize(get());
    for (TrainRun &t : n.trains) {
      t.section = get();
      t.up = get() != 0;
      t.ageMs = get();
    }
    n.routes.resize(get());
    for (Routed &r : n.routes) {
      r.route = get();
      r.released.resize(get());
      r.entered.resize(r.released.size());
      for (size_t i = 0; i < r.released.size(); i++) {
        int v = get();
        r.released[i] = (char)(v & 1);
        r.entered[i] = (char)(v >> 1);
      }
    }
    n.failed.resize(get());
    for (Failure &f : n.failed) {
      f.what = (Failure::What)get();
      f.element = get();
      f.lamp = get();
      f.lies = get();
    }
    return n;
  }

 private:
  void Put(size_t v) { words_.push_back((uint32_t)v); }
  void Put(int v) { words_.push_back((uint32_t)v); }
  void PutAll(const std::vector<int> &v) {
    Put(v.size());
    for (int x : v) Put(x);
  }
  std::vector<uint32_t> words_;
  std::vector<size_t> at_;  // where each state begins
};

// The states seen, by their keys' hashes: open addressing, at most half full, so that a
// million states take 16 MB and a look-up touches one cache line.
class Seen {
 public:
  Seen() : slots_(1 << 12, 0) {}
  // False when the hash is there already.
  bool Insert(uint64_t h) {
    h += h == 0;  // 0 marks an empty slot
    if (2 * (count_ + 1) > slots_.size()) Grow();
    return Place(h);
  }
  // Every hash held, in no order.
  std::vector<uint64_t> Keys() const {
    std::vector<uint64_t> keys;
    keys.reserve(count_);
    for (uint64_t h : slots_)
      if (h != 0) keys.push_back(h);
    return keys;
  }

 private:
  bool Place(uint64_t h) {
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        count_++;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    count_ = 0;
    for (uint64_t h : old)
      if (h != 0) Place(h);
  }
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

enum class Kind {
  kInitiate,
  kExit,
  kRoute,
  kCancel,
  kFleet,
  kUnfleet,
  kThrow,
  kNormalAll,
  kOccupy,
  kVacate,
  kTrain,
  kWait,
  kWaitForChange,
  kRun,  // the trains run on until they stand or are gone, every change on the way checked
  // A train made at a signal showing proceed and run on until it has passed it (the signal at
  // stop again), every change on the way checked: the train in the route in one action.
  kTrainPast,
  // Failures of the field equipment and their repairs.
  kFailTrack,
  kFailPoints,
  kFailLamp,
  kRepairTrack,
  kRepairPoints,
  kRepairLamp,
  kRepairAll,
};

struct Action {
  Kind kind;
  int element;                     // index of the signal, exit, route, switch or section
  bool reverse = false;            // kThrow: the position; kTrain: heading down
  bool hold = false;               // kThrow: with the key held
  std::vector<std::string> lines;  // one, or a train made and turned round
  int ms = 0;                      // a wait's length
  int signal = -1;                 // kTrainPast: the signal it passes
};

// The command word of a line, in lower case: "switch" of "SWITCH 3 R".
std::string Verb(const std::string &line) {
  std::string v = line.substr(0, line.find(' '));
  for (char &c : v) c = (char)tolower((unsigned char)c);
  return v;
}

// A prediction: carried out or refused, or unknown (points moving) when the rules cannot say.
enum class Outcome { kCarried, kRefused, kUnknown };

}  // namespace

class Search {
 public:
  // With no model the search runs on the simulator, each state reached again from LOAD, and
  // records what it finds in c. On the model it tells the journal instead, for its parent to
  // run on the simulator.
  Search(Checker &c, Driver &d, Model *model, Journal *journal, const Rules &rules,
         const RelayMap &relays, const SearchSettings &settings);

  bool Run();

 private:
  bool Picked(const State &s, int relay) const { return s[relay] == '1'; }
  // Whether route r could be set in state s; kUnknown while a switch it needs moves.
  // *why, when given, says what stops it.
  Outcome Free(const State &s, int r, std::string *why = nullptr) const;
  static Outcome Refused(std::string *why, const std::string &text) {
    if (why) *why = text;
    return Outcome::kRefused;
  }
  std::vector<Action> Actions(const Node &n) const;
  void TrainActions(const Node &n, std::vector<Action> *out) const;
  // Failures of what matters in n (a routed or occupied track, locked points, a signal showing
  // an aspect or standing at the exit of a set route), up to settings_.failures at once, and
  // the repair of each failure made.
  void FailureActions(const Node &n, std::vector<Action> *out) const;
  // The failures after action a, from those made before it and the state before it (where
  // a lamp failed shows which lamp, and failed points where they lie).
  std::vector<Failure> FailedAfter(const std::vector<Failure> &failed, const State &s,
                                   const Action &a) const;
  // Whether signal g has a lamp out in failedNow_.
  bool LampOut(int g) const;
  // The route an exit press sets: of the signal that lit the exit last, or -1.
  int LitRoute(const Node &n, int exit) const {
    for (auto g = n.litOrder.rbegin(); g != n.litOrder.rend(); ++g)
      for (int r : n.lit.at(*g))
        if (rules_.routes[r].exit == exit) return r;
    return -1;
  }
  // *why says what refuses it, when the rules refuse it.
  Outcome Predict(const Node &n, const Action &a, std::string *why) const;
  // Checks one step; records what it finds. False when the step is not to be built on.
  bool Check(const Node &from, const Action &a, Outcome want, const std::string &why, bool ran,
             const State &after);
  // The rules of a step for the parts it touches: the command, points, signals, cancels and
  // initiations, the routes the explorer set. Each false when it recorded a violation.
  bool CheckCommand(const Node &from, const Action &a, Outcome want, const std::string &why,
                    bool ran, const State &after);
  bool CheckPoints(const Node &from, const Action &a, const State &after);
  bool CheckSignals(const Node &from, const Action &a, const State &after);
  bool CheckCancel(const Node &from, const Action &a, const State &after);
  bool CheckInitiate(const Node &from, const Action &a, bool ran, const State &after);
  bool CheckReleases(const Node &from, const Action &a, const State &after);
  // What has failed shows as the rules say (docs/relays.md, "Failures"): a failed track
  // occupied, lost detection neither way, a lamp out never lit; a failure changes nothing but
  // what it shows (the routes keep their locks); a repair gives back what it showed.
  bool CheckFailures(const Node &from, const Action &a, const State &after);
  // Whether train t is certainly on its way to signal g, not yet at it.
  bool Approaching(const TrainRun &t, int g) const;
  // Whether every train on section t ran onto it during an action `ms` long.
  bool OnlyNewlyOn(int t, int ms) const;
  // What the explorer learns from a step it built on: `to` holds the state after it.
  void Apply(const Action &a, const State &before, Node *to) const;
  // The scenario of node n, rebuilt from the trail.
  std::vector<std::string> LinesOf(const Node &n) const;
  // The scenario of action a from n: n's lines, then a's (a wait joins a wait before it).
  std::vector<std::string> Lines(const Node &n, const Action &a) const;
  bool Record(const std::string &rule, const std::string &name, const std::string &what,
              const Node &from, const Action &a, const std::vector<std::pair<int, bool>> &terms,
              bool refused = false);

  // Carries out a line where the search runs, and reads the relays there.
  CommandOutcome Do(const std::string &line) { return model_ ? model_->Run(line) : d_.Run(line); }
  bool Read(State *s) { return model_ ? model_->Read(s) : d_.Read(s); }
  // Adds the entry of the state action a leads to from the state of entry `parent` to the
  // trail; its index.
  int Extend(int parent, const Action &a);
  // Puts the model or the simulator in a node's state: the layout as loaded, then its lines.
  bool Reach(const std::vector<std::string> &lines);
  // Carries out action a from n (the model in n's state) and checks it; a new state joins
  // `next`, when there is one. False when the model cannot be read.
  bool Step(const Node &n, Action a, Level *next);
  bool Run(const Node &n, Level *next);
  bool TrainPast(const Node &n, const Action &a, Level *next);
  // Moves time on from cur change by change, each change checked as a step of its own and
  // learnt in cur, until `done` holds of a state or nothing changes; the milliseconds it took
  // in *total. False when a change broke a rule (not to be built on).
  bool RunOn(Node *cur, const std::function<bool(const State &)> &done, int *total);
  // Moves the model's clock on to the next change of a relay, in whole clock steps; the
  // milliseconds it took, 0 when nothing changed.
  int WaitForChange(const State &before, State *after);
  // The key of the state the model is in, after action a from n.
  uint64_t Hash(const Node &n) const;
  // Partial-order reduction: actions whose parts of the layout (sections, switches, signals,
  // exits) do not meet commute, so of two such in a row only the order with the lower number
  // first is taken. A train, a wait and SWITCH NALL meet everything.
  void Footprints();
  int ActionId(const Action &a) const;
  bool Independent(int a, int b) const;

  Checker &c_;
  Driver &d_;
  Model *model_;
  Journal *journal_;
  const Rules &rules_;
  const RelayMap &m_;
  SearchSettings settings_;
  sim::SimulationState root_;  // the layout as loaded
  Seen seen_;
  std::vector<Violation> found_;  // in the order found, each name once
  // How each state kept was reached: its parent's entry and the lines of its own step, so
  // that only the frontier is kept whole and a scenario is rebuilt from its parents. Merged:
  // the text is a wait that takes the place of the wait its parent ended with.
  struct Trail {
    int parent;
    bool merged;
    std::string text;  // the step's lines, a newline between each
  };
  std::vector<Trail> trail_;
  // The distance a train starting on approach section k of signal g runs to reach it;
  // -1 where a switch or another signal on the way makes it uncertain.
  std::vector<std::vector<double>> approachMetres_;
  // Footprints by action number: the elements each touches, sorted; empty for all.
  std::map<int, std::vector<int>> footprints_;
  std::vector<Failure> failedNow_;  // what has failed after the step Check is checking
};

Search::Search(Checker &c, Driver &d, Model *model, Journal *journal, const Rules &rules,
               const RelayMap &relays, const SearchSettings &settings)
    : c_(c),
      d_(d),
      model_(model),
      journal_(journal),
      rules_(rules),
      m_(relays),
      settings_(settings) {
  for (const SignalRule &g : rules_.signals) {
    std::vector<double> metres;
    double run = 0;
    bool sure = true;
    for (size_t k = 0; k < g.approach.size(); k++) {
      int t = g.approach[k];
      // A train made heading up starts at the down end of its section; one turned round to
      // head down starts at the down end too, which is the end it runs to.
      if (k > 0) {
        int ahead = g.approach[k - 1];
        sure = sure && rules_.sections[t].next[g.up ? 1 : 0] == ahead;
        for (const SignalRule &other : rules_.signals)
          sure = sure && !(other.section == t && other.up == g.up);
      }
      double whole = run + rules_.sections[t].length;
      metres.push_back(!sure ? -1 : g.up ? whole : run);
      run = whole;
    }
    approachMetres_.push_back(metres);
  }
}

Outcome Search::Free(const State &s, int r, std::string *why) const {
  const RouteRule &rt = rules_.routes[r];
  auto name = [&] { return "route " + rules_.RouteName(r) + " cannot be set: "; };
  auto track = [&](int t) { return "track " + std::to_string(rules_.sections[t].number); };
  for (int t : rt.sections) {
    if (!Picked(s, m_.Track(t, kTR)))
      return why ? Refused(why, name() + track(t) + " is occupied") : Outcome::kRefused;
    if (Picked(s, m_.Track(t, kRR)))
      return why ? Refused(why, name() + track(t) + " is in a set route") : Outcome::kRefused;
  }
  Outcome o = Outcome::kCarried;
  for (const SwitchNeed &n : rt.switches) {
    bool there = Picked(s, m_.Switch(n.sw, n.reverse ? kRWK : kNWK));
    bool away = Picked(s, m_.Switch(n.sw, n.reverse ? kNWK : kRWK));
    if (there) continue;
    if (!away) {
      o = Outcome::kUnknown;
      continue;
    }
    const char *stop = Picked(s, m_.Switch(n.sw, kLK))   ? " is locked"
                       : Picked(s, m_.Switch(n.sw, kHK)) ? " is held"
                       : !Picked(s, m_.Track(rules_.switches[n.sw].section, kTR))
                           ? " is under a train"
                           : nullptr;
    if (stop)
      return why ? Refused(why,
                           name() + "switch " + std::to_string(rules_.switches[n.sw].number) + stop)
                 : Outcome::kRefused;
  }
  bool unknown = false;
  std::string beyond = BeyondObstacle(rules_, m_, s, r, &unknown);
  if (!beyond.empty()) return why ? Refused(why, name() + beyond) : Outcome::kRefused;
  return unknown ? Outcome::kUnknown : o;
}

std::vector<Action> Search::Actions(const Node &n) const {
  std::vector<Action> out;
  const State &s = n.state;
  auto num = [](int v) { return std::to_string(v); };
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    std::string sig = num(rules_.signals[g].number);
    bool initiated = Picked(s, m_.Signal((int)g, kINR));
    if (!initiated) {
      out.push_back({Kind::kInitiate, (int)g, false, false, {"INITIATE " + sig}});
      // ROUTE initiates and presses at once: only where the route is free, so that the press
      // sets it (the exit lit by this signal last), and the signal lights nothing after.
      for (int r : rules_.signals[g].routes)
        if (Free(s, r) == Outcome::kCarried)
          out.push_back({Kind::kRoute,
                         r,
                         false,
                         false,
                         {"ROUTE " + sig + " " + num(rules_.exits[rules_.routes[r].exit].number)}});
    } else {
      out.push_back({Kind::kCancel, (int)g, false, false, {"CANCEL " + sig}});
    }
    bool fleeted = Picked(s, m_.Signal((int)g, kFLR));
    if (fleeted)
      out.push_back({Kind::kUnfleet, (int)g, false, false, {"UNFLEET " + sig}});
    else if (Picked(s, m_.Signal((int)g, kRSR)))
      out.push_back({Kind::kFleet, (int)g, false, false, {"FLEET " + sig}});
  }
  for (size_t x = 0; x < rules_.exits.size(); x++)
    if (Picked(s, m_.Exit((int)x, kNXR)) && !Picked(s, m_.Exit((int)x, kESR)))
      out.push_back({Kind::kExit, (int)x, false, false, {"EXIT " + num(rules_.exits[x].number)}});
  bool away = false;
  for (size_t w = 0; w < rules_.switches.size(); w++) {
    std::string sw = num(rules_.switches[w].number);
    bool held = Picked(s, m_.Switch((int)w, kHK));
    away = away || held || !Picked(s, m_.Switch((int)w, kNWK));
    for (bool reverse : {false, true}) {
      bool there = Picked(s, m_.Switch((int)w, reverse ? kRWK : kNWK));
      std::string line = "SWITCH " + sw + (reverse ? " R" : " N");
      if (!there) out.push_back({Kind::kThrow, (int)w, reverse, false, {line}});
      // Its key held where it lies: throws with the key held are the throws' and its own.
      if (!held && there) out.push_back({Kind::kThrow, (int)w, reverse, true, {line + " HOLD"}});
    }
  }
  if (away) out.push_back({Kind::kNormalAll, 0, false, false, {"SWITCH NALL"}});
  for (size_t t = 0; t < rules_.sections.size(); t++) {
    std::string track = num(rules_.sections[t].number);
    bool hand = std::find(n.hand.begin(), n.hand.end(), (int)t) != n.hand.end();
    if (hand)
      out.push_back({Kind::kVacate, (int)t, false, false, {"VACATE " + track}});
    else if (Picked(s, m_.Track((int)t, kTR)) && Picked(s, m_.Track((int)t, kRR)))
      out.push_back({Kind::kOccupy, (int)t, false, false, {"OCCUPY " + track}});
  }
  FailureActions(n, &out);
  TrainActions(n, &out);
  bool moving = false;
  for (size_t w = 0; w < rules_.switches.size(); w++)
    moving =
        moving || (!Picked(s, m_.Switch((int)w, kNWK)) && !Picked(s, m_.Switch((int)w, kRWK)) &&
                   std::find(n.failed.begin(), n.failed.end(), Failure{Failure::kPoints, (int)w}) ==
                       n.failed.end());
  if (!n.trains.empty() || moving)
    out.push_back({Kind::kWait, 0, false, false, {"WAIT " + num(kSearchWaitMs)}});
  // On the model, also on to the next change, however far: a train to its next section, the
  // points to their place, a time release to its end.
  if (model_ && (!n.trains.empty() || moving || model_->simulator().il().Timing()))
    out.push_back({Kind::kWaitForChange, 0, false, false, {}});
  if (model_ && !n.trains.empty()) out.push_back({Kind::kRun, 0, false, false, {}});
  return out;
}

// Trains start where they test the routes: on each approach section of a signal with its
// route set or initiated (its own section only, when it has no approach locking), and on the
// first section of each route the explorer set; heading the signal's way.
void Search::TrainActions(const Node &n, std::vector<Action> *out) const {
  if ((int)n.trains.size() >= settings_.trains) return;
  const State &s = n.state;
  std::vector<std::pair<int, bool>> starts;
  auto add = [&](int t, bool up) {
    if (!Picked(s, m_.Track(t, kTR))) return;
    std::pair<int, bool> p = {t, up};
    if (std::find(starts.begin(), starts.end(), p) == starts.end()) starts.push_back(p);
  };
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    const SignalRule &sig = rules_.signals[g];
    if (!Picked(s, m_.Signal((int)g, kINR))) continue;
    if (sig.approach.empty())
      add(sig.section, sig.up);
    else
      for (int t : sig.approach) add(t, sig.up);
  }
  for (const Routed &r : n.routes)
    add(rules_.routes[r.route].sections[0], rules_.signals[rules_.routes[r.route].signal].up);
  std::string number = std::to_string(n.trains.size() + 1);
  // Made heading up; one for a signal facing down is made standing, turned round, started.
  auto made = [&](int t, bool up) -> std::vector<std::string> {
    std::string track = std::to_string(rules_.sections[t].number);
    if (up) return {"TRAIN " + track};
    return {"TRAIN " + track + " SPEED=0", "REVERSE " + number, "SPEED " + number + " 10"};
  };
  for (const auto &p : starts)
    out->push_back({Kind::kTrain, p.first, !p.second, false, made(p.first, p.second)});
  // On the model, also a train made at a signal showing proceed and run on past it, so that
  // what happens behind a train in its route is one action away.
  if (!model_) return;
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    const SignalRule &sig = rules_.signals[g];
    if (!Picked(s, m_.Signal((int)g, kHR)) || !Picked(s, m_.Track(sig.section, kTR))) continue;
    out->push_back(
        {Kind::kTrainPast, sig.section, !sig.up, false, made(sig.section, sig.up), 0, (int)g});
  }
}

// Whether every train on section t ran onto it during the action just taken (`ms` long): the
// train that stood on it before may have cleared it first, in the same clock step or since,
// and the release was behind that one. (Known on the model only; on the simulator a release
// is judged by the relays alone.)
bool Search::OnlyNewlyOn(int t, int ms) const {
  if (!model_) return false;
  bool any = false;
  for (const auto &kv : model_->simulator().trains().All()) {
    const sim::Train &train = kv.second;
    if (std::find(train.occupies.begin(), train.occupies.end(), t) == train.occupies.end())
      continue;
    // The farthest it can have run in that time (it may have stopped since, at a signal).
    double run = std::max(train.speed, train.ActualSpeed()) * (ms + kClockStepMs) / 1000;
    if (train.occupies.front() != t || train.head > run + 1e-6) return false;
    any = true;
  }
  return any;
}

bool Search::Approaching(const TrainRun &t, int g) const {
  const SignalRule &sig = rules_.signals[g];
  if (t.up != sig.up) return false;
  for (size_t k = 0; k < sig.approach.size(); k++)
    if (sig.approach[k] == t.section) {
      double metres = approachMetres_[g][k];
      // Turned round on a down signal's own section, a train stands at the signal heading
      // towards it until it has moved.
      if (metres == 0) return t.ageMs == 0;
      return metres > 1 && t.ageMs * kTrainSpeed / 1000 < metres - 1;
    }
  // A signal with no approach sections named: its own section.
  return sig.approach.empty() && t.section == sig.section && sig.up &&
         t.ageMs * kTrainSpeed / 1000 < rules_.sections[sig.section].length - 1;
}

Outcome Search::Predict(const Node &n, const Action &a, std::string *why) const {
  const State &s = n.state;
  switch (a.kind) {
    case Kind::kInitiate: {
      // What it lights is unknown while points a route needs move (towards the route or away
      // from it): no state is built on that, so each signal's list of lit routes stays exact.
      Outcome o =
          Refused(why, "no route from signal " + std::to_string(rules_.signals[a.element].number) +
                           " can be set now");
      for (int r : rules_.signals[a.element].routes) {
        Outcome f = Free(s, r);
        if (f == Outcome::kUnknown) return f;
        if (f == Outcome::kCarried) o = f;
      }
      return o;
    }
    case Kind::kExit: {
      // The exit sets the route of the signal that lit it last; lit by no route the rules
      // give, it sets nothing.
      int r = LitRoute(n, a.element);
      if (r >= 0) return Free(s, r, why);
      return Refused(why, "no route the rules give lit exit " +
                              std::to_string(rules_.exits[a.element].number));
    }
    case Kind::kRoute:
      return Free(s, a.element, why);
    case Kind::kThrow: {
      // Locked points never move; free ones move unless a train or a hand stands on them.
      const SwitchRule &w = rules_.switches[a.element];
      std::string name = "switch " + std::to_string(w.number);
      if (Picked(s, m_.Switch(a.element, kLK))) return Refused(why, name + " is locked");
      if (!Picked(s, m_.Switch(a.element, kNWK)) && !Picked(s, m_.Switch(a.element, kRWK)))
        return Outcome::kUnknown;  // moving: towards this position or away from it
      if (Picked(s, m_.Switch(a.element, a.reverse ? kRWK : kNWK))) return Outcome::kCarried;
      return Picked(s, m_.Track(w.section, kTR))
                 ? Outcome::kCarried
                 : Refused(why, name + " cannot move under a train or a hand on track " +
                                    std::to_string(rules_.sections[w.section].number));
    }
    default:
      return Outcome::kCarried;
  }
}

std::vector<std::string> Search::LinesOf(const Node &n) const {
  std::vector<int> chain;
  for (int t = n.trail; t >= 0; t = trail_[t].parent) chain.push_back(t);
  std::vector<std::string> lines;
  for (auto t = chain.rbegin(); t != chain.rend(); ++t) {
    const Trail &e = trail_[*t];
    if (e.merged) {
      lines.back() = e.text;
      continue;
    }
    for (size_t at = 0; at <= e.text.size();) {
      size_t end = std::min(e.text.find('\n', at), e.text.size());
      lines.push_back(e.text.substr(at, end - at));
      at = end + 1;
    }
  }
  return lines;
}

namespace {
bool IsWait(Kind k) { return k == Kind::kWait || k == Kind::kWaitForChange || k == Kind::kRun; }
}  // namespace

int Search::Extend(int parent, const Action &a) {
  Trail e{parent, false, ""};
  if (IsWait(a.kind) && parent >= 0) {
    const std::string &before = trail_[parent].text;
    size_t nl = before.rfind('\n');
    const char *last = before.c_str() + (nl == std::string::npos ? 0 : nl + 1);
    if (strncmp(last, "WAIT ", 5) == 0) {
      e.merged = true;
      e.text = "WAIT " + std::to_string(atoi(last + 5) + a.ms);
    }
  }
  for (size_t i = 0; i < a.lines.size() && !e.merged; i++) e.text += (i ? "\n" : "") + a.lines[i];
  trail_.push_back(std::move(e));
  return (int)trail_.size() - 1;
}

std::vector<std::string> Search::Lines(const Node &n, const Action &a) const {
  std::vector<std::string> lines = LinesOf(n);
  bool wait = IsWait(a.kind);
  if (wait && !lines.empty() && lines.back().compare(0, 5, "WAIT ") == 0)
    lines.back() = "WAIT " + std::to_string(atoi(lines.back().c_str() + 5) + a.ms);
  else
    lines.insert(lines.end(), a.lines.begin(), a.lines.end());
  return lines;
}

bool Search::Record(const std::string &rule, const std::string &name, const std::string &what,
                    const Node &from, const Action &a,
                    const std::vector<std::pair<int, bool>> &terms, bool refused) {
  for (const Violation &f : found_)
    if (f.name == name) return false;
  std::vector<std::string> lines = Lines(from, a);
  if (refused) lines.back() += "   ; refused";
  // Each term fails now, so one line of at most eight (a line holds ten words) is enough.
  std::string v = "VERIFY";
  for (size_t i = 0; i < terms.size() && i < 8; i++)
    v += std::string(" ") + (terms[i].second ? "" : "!") + m_.Name(terms[i].first);
  if (!terms.empty()) lines.push_back(v);
  found_.push_back({rule, name, what, std::move(lines)});
  if (journal_) journal_->Found(found_.back());
  return false;
}

namespace {
std::string Num(int v) { return std::to_string(v); }
}  // namespace

bool Search::Check(const Node &from, const Action &a, Outcome want, const std::string &why,
                   bool ran, const State &after) {
  failedNow_ = FailedAfter(from.failed, from.state, a);
  if (!CheckCommand(from, a, want, why, ran, after) || !CheckPoints(from, a, after) ||
      !CheckSignals(from, a, after) || !CheckCancel(from, a, after) ||
      !CheckInitiate(from, a, ran, after) || !CheckReleases(from, a, after) ||
      !CheckFailures(from, a, after))
    return false;
  return want != Outcome::kUnknown && ran == (want == Outcome::kCarried);
}

// The command itself: refused or carried out as the rules say.
bool Search::CheckCommand(const Node &from, const Action &a, Outcome want, const std::string &why,
                          bool ran, const State &after) {
  const State &before = from.state;
  const std::string &line = a.lines.back();
  if (want == Outcome::kRefused && ran) {
    std::vector<std::pair<int, bool>> terms;
    for (size_t i = 0; i < after.size(); i++)
      if (after[i] != before[i]) terms.push_back({(int)i, before[i] == '1'});
    return Record("refused-" + Verb(line), "refused-" + line,
                  "'" + line + "' is carried out where the rules refuse it (" + why + ")", from, a,
                  terms, true);
  }
  if (want == Outcome::kCarried && !ran)
    return Record("carried-" + Verb(line), "carried-" + line,
                  "'" + line + "' is refused where the rules allow it", from, a, {});
  // An exit press sets the route of the signal that lit it last, and no other: its sections
  // routed, its switches locked, and set once its points lie in place.
  // ROUTE likewise sets its own route.
  if ((a.kind == Kind::kExit || a.kind == Kind::kRoute) && want == Outcome::kCarried) {
    int r = a.kind == Kind::kRoute ? a.element : LitRoute(from, a.element);
    const RouteRule &rt = rules_.routes[r];
    std::vector<std::pair<int, bool>> terms;
    bool placed = true;
    for (const SwitchNeed &n : rt.switches) {
      int there = m_.Switch(n.sw, n.reverse ? kRWK : kNWK);
      terms.push_back({m_.Switch(n.sw, kLK), true});
      // Points in place stay there; moving, the others are on their way; detected the other
      // way, the route set is another.
      int away = m_.Switch(n.sw, n.reverse ? kNWK : kRWK);
      if (Picked(before, there)) terms.push_back({there, true});
      if (Picked(after, away)) terms.push_back({away, false});
      placed = placed && Picked(after, there);
    }
    for (int t : rt.sections) terms.push_back({m_.Track(t, kRR), true});
    // It counts as set once its flank points and its overlap's points lie in place as well.
    for (const std::vector<SwitchNeed> *v : {&rt.flank, &rules_.exits[rt.exit].overlapSwitches})
      for (const SwitchNeed &n : *v)
        placed = placed && Picked(after, m_.Switch(n.sw, n.reverse ? kRWK : kNWK));
    if (placed) terms.push_back({m_.Signal(rt.signal, kRSR), true});
    std::vector<std::pair<int, bool>> failing;
    for (const auto &t : terms)
      if (Picked(after, t.first) != t.second) failing.push_back(t);
    if (!failing.empty() && a.kind == Kind::kRoute)
      return Record("route-sets", "route-sets-" + rules_.RouteName(r),
                    "'" + line + "' does not set route " + rules_.RouteName(r), from, a, failing);
    if (!failing.empty())
      return Record("exit-sets", "exit-sets-" + rules_.RouteName(r),
                    "'" + line + "' does not set route " + rules_.RouteName(r) +
                        ", of the signal that lit exit " + Num(rules_.exits[rt.exit].number) +
                        " last",
                    from, a, failing);
  }
  return true;
}

// A switch locked and detected stays where it lies; a section under a train keeps its route.
bool Search::CheckPoints(const Node &from, const Action &a, const State &after) {
  const State &before = from.state;
  auto num = [](int v) { return std::to_string(v); };
  for (size_t w = 0; w < rules_.switches.size(); w++) {
    int lk = m_.Switch((int)w, kLK), nwk = m_.Switch((int)w, kNWK), rwk = m_.Switch((int)w, kRWK);
    if (!Picked(before, lk) || Picked(before, nwk) == Picked(before, rwk)) continue;
    if (a.kind == Kind::kFailPoints && a.element == (int)w) continue;  // its detection is lost
    if (Picked(after, nwk) != Picked(before, nwk) || Picked(after, rwk) != Picked(before, rwk))
      return Record("locked-switch-moves", "locked-switch-moves-" + num(rules_.switches[w].number),
                    "switch " + num(rules_.switches[w].number) + " moves while it is locked", from,
                    a, {{nwk, Picked(before, nwk)}, {rwk, Picked(before, rwk)}});
  }
  // A route's switch stays locked while the section whose release frees it is locked.
  for (const Routed &rd : from.routes)
    for (const SwitchNeed &n : rules_.routes[rd.route].switches) {
      int lk = m_.Switch(n.sw, kLK);
      int rr = m_.Track(rules_.routes[rd.route].sections[n.holder], kRR);
      if (!rd.released[n.holder] && Picked(before, rr) && Picked(after, rr) && Picked(before, lk) &&
          !Picked(after, lk))
        return Record("switch-unlocked-early",
                      "switch-unlocked-early-" + num(rules_.switches[n.sw].number) + "-in-" +
                          rules_.RouteName(rd.route),
                      "switch " + num(rules_.switches[n.sw].number) + " is unlocked while track " +
                          num(rules_.sections[rules_.routes[rd.route].sections[n.holder]].number) +
                          " of route " + rules_.RouteName(rd.route) + " holding it is locked",
                      from, a, {{lk, true}});
    }
  // A route released whole at once (a cancel, a time release, a release under a train that
  // stands at its exit) is the route's release, not one behind a train.
  std::vector<char> whole(rules_.sections.size(), 0);
  for (const Routed &rd : from.routes) {
    const RouteRule &rt = rules_.routes[rd.route];
    bool all = true;
    for (size_t p = 0; p < rt.sections.size(); p++)
      all = all && (rd.released[p] || !Picked(after, m_.Track(rt.sections[p], kRR)));
    if (all)
      for (int t : rt.sections) whole[t] = 1;
  }
  for (size_t t = 0; t < rules_.sections.size(); t++) {
    int rr = m_.Track((int)t, kRR), tr = m_.Track((int)t, kTR);
    bool hand = std::find(from.hand.begin(), from.hand.end(), (int)t) != from.hand.end();
    if (a.kind == Kind::kCancel || hand || whole[t] || ReleasedUnderTrain(rules_, (int)t) ||
        OnlyNewlyOn((int)t, a.ms))
      continue;
    if (Picked(before, rr) && !Picked(before, tr) && !Picked(after, tr) && !Picked(after, rr))
      return Record("released-under-train",
                    "released-under-train-" + num(rules_.sections[t].number),
                    "track " + num(rules_.sections[t].number) + " is released with a train on it",
                    from, a, {{rr, true}});
  }
  return true;
}

// Signals: proceed only over a set, locked, detected and clear route; call-on only over an
// occupied one; a route counts as set only with its points detected.
bool Search::CheckSignals(const Node &from, const Action &a, const State &after) {
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    bool hr = Picked(after, m_.Signal((int)g, kHR)), cor = Picked(after, m_.Signal((int)g, kCOR));
    bool rsr = Picked(after, m_.Signal((int)g, kRSR));
    if (!hr && !cor && !rsr) continue;
    bool proceed = false, callOn = false, detected = false;
    // What the route would give were no lamp out at the signal ahead (the signal in rear of
    // a lamp out is held at stop), and the signal ahead of the route it would give it over.
    bool proceedLit = false, callOnLit = false;
    int dark = -1;
    // The locks missing from the route the signal's exit says is set: what the rule wants of
    // the interlocking where the signal shows an aspect (occupation and moving points are the
    // trains' and the points' business: there the rule wants the aspect at stop instead).
    std::vector<std::pair<int, bool>> missing;
    bool meant = false;
    // Points of a whole route set the other way (the interlocking's route is not the rules'):
    // the rule wants them detected where the route needs them.
    std::vector<std::pair<int, bool>> turned;
    for (int r : rules_.signals[g].routes) {
      const RouteRule &rt = rules_.routes[r];
      bool held = Picked(after, m_.Exit(rt.exit, kESR)), clear = true, placed = held;
      bool exitSet = held, inPlace = true;
      std::vector<std::pair<int, bool>> locks, away;
      for (const SwitchNeed &n : rt.switches) {
        bool there = Picked(after, m_.Switch(n.sw, n.reverse ? kRWK : kNWK));
        bool lk = Picked(after, m_.Switch(n.sw, kLK));
        if (Picked(after, m_.Switch(n.sw, n.reverse ? kNWK : kRWK)))
          away.push_back({m_.Switch(n.sw, n.reverse ? kNWK : kRWK), false});
        held = held && lk && there;
        inPlace = inPlace && there;
        if (!lk) locks.push_back({m_.Switch(n.sw, kLK), true});
        placed = placed && there;
      }
      bool whole = true;
      for (int t : rt.sections) {
        bool rr = Picked(after, m_.Track(t, kRR));
        held = held && rr;
        whole = whole && rr;
        if (!rr) locks.push_back({m_.Track(t, kRR), true});
        clear = clear && Picked(after, m_.Track(t, kTR));
      }
      // Behind a train sections and switches are freed, and the switches may be thrown and
      // locked again by other routes (whose sections then count here as locked): only a route
      // still whole, none of it released since it was set, is held to its points.
      for (const Routed &rd : from.routes)
        if (rd.route == r)
          for (char released : rd.released) whole = whole && !released;
      // Its overlap and flank points locked with it, and what lies beyond or across it clear.
      for (const std::pair<int, bool> &b : BeyondLocks(rules_, m_, r)) {
        bool ok = Picked(after, b.first) == b.second;
        held = held && ok;
        if (!ok) locks.push_back(b);
      }
      for (const std::pair<int, bool> &b : BeyondClear(rules_, m_, r))
        clear = clear && Picked(after, b.first) == b.second;
      // Overlap and flank points on their way, without detection, or left the other way
      // unlocked are the points' business too; locked the other way, they are wanted back.
      for (const SwitchNeed &n : BeyondSwitches(rules_, r)) {
        int flk = m_.FlankLocked(n.sw);
        bool locked = Picked(after, m_.Switch(n.sw, kLK)) || (flk >= 0 && Picked(after, flk));
        bool there = Picked(after, m_.Switch(n.sw, n.reverse ? kRWK : kNWK));
        bool away = Picked(after, m_.Switch(n.sw, n.reverse ? kNWK : kRWK));
        inPlace = inPlace && (there || (away && locked));
      }
      detected = detected || (exitSet && (placed || !whole));
      int ahead = rules_.NextSignal(r);
      bool lampOut = ahead >= 0 && ahead != (int)g && LampOut(ahead);
      bool gives = held && clear && Picked(after, m_.Signal((int)g, kASR));
      proceedLit = proceedLit || gives;
      callOnLit = callOnLit || (held && !clear);
      if (lampOut && (gives || (held && !clear))) dark = ahead;
      proceed = proceed || (gives && !lampOut);
      callOn = callOn || (held && !clear && !lampOut);
      if (exitSet && inPlace && !meant) {
        meant = true;
        missing = locks;
      }
      if (exitSet && whole && turned.empty()) turned = away;
    }
    if (!(hr && !proceed) && !(cor && !callOn) && !(rsr && !detected)) continue;
    if (dark >= 0 && ((hr && !proceed && proceedLit) || (cor && !callOn && callOnLit))) {
      std::string sig = Num(rules_.signals[g].number);
      return Record("lamp-not-proved", "lamp-not-proved-" + sig,
                    "signal " + sig + " shows " + (hr ? "a proceed aspect" : "CALL-ON") +
                        " with a lamp out at signal " + Num(rules_.signals[dark].number) + " ahead",
                    from, a, {{m_.Signal((int)g, hr ? kHR : kCOR), false}});
    }
    // What a failure took (a failed track's TR, lost detection) cannot be wanted back: there
    // the rule wants the aspect at stop.
    auto lost = [&](const std::pair<int, bool> &t) {
      for (const Failure &f : failedNow_)
        if ((f.what == Failure::kPoints &&
             (t.first == m_.Switch(f.element, kNWK) || t.first == m_.Switch(f.element, kRWK))) ||
            (f.what == Failure::kTrack && t.first == m_.Track(f.element, kTR)))
          return true;
      return false;
    };
    bool wanted = meant && !missing.empty() && missing[0].second &&
                  std::none_of(missing.begin(), missing.end(), lost);
    if (!meant && !turned.empty()) {
      meant = wanted = true;
      missing = turned;
    }
    std::string sig = Num(rules_.signals[g].number);
    if (missing.empty()) missing = {{m_.Signal((int)g, hr ? kHR : kCOR), false}};
    if (hr && !proceed)
      return Record(
          "proceed-unsafe", "proceed-unsafe-" + sig,
          "signal " + sig +
              " shows proceed over a route that is not set, locked, "
              "detected and clear",
          from, a,
          wanted ? missing : std::vector<std::pair<int, bool>>{{m_.Signal((int)g, kHR), false}});
    if (cor && !callOn)
      return Record(
          "call-on-unsafe", "call-on-unsafe-" + sig,
          "signal " + sig + " shows CALL-ON over a route that is not set and occupied", from, a,
          wanted ? missing : std::vector<std::pair<int, bool>>{{m_.Signal((int)g, kCOR), false}});
    if (rsr && !detected)
      return Record(
          "points-detected", "points-detected-" + sig,
          "signal " + sig + "'s route counts as set without its points detected", from, a,
          wanted ? missing : std::vector<std::pair<int, bool>>{{m_.Signal((int)g, kRSR), false}});
  }
  return true;
}

// Cancel: released at once, unless approach locked with a train approaching.
bool Search::CheckCancel(const Node &from, const Action &a, const State &after) {
  const State &before = from.state;
  auto num = [](int v) { return std::to_string(v); };
  if (a.kind == Kind::kCancel) {
    const SignalRule &sig = rules_.signals[a.element];
    bool showing =
        Picked(before, m_.Signal(a.element, kHR)) || Picked(before, m_.Signal(a.element, kCOR));
    // A lamp out (its own, or at the signal ahead) shows less than the route's controls gave,
    // and what counts is what they gave: a route set, locked, detected and clear.
    for (int r : sig.routes) {
      int ahead = rules_.NextSignal(r);
      if (showing || (!LampOut(a.element) && !(ahead >= 0 && LampOut(ahead)))) continue;
      const RouteRule &rt = rules_.routes[r];
      bool gives = Picked(before, m_.Exit(rt.exit, kESR)) &&
                   Picked(before, m_.Signal(a.element, kRSR)) &&
                   Picked(before, m_.Signal(a.element, kASR));
      for (const SwitchNeed &n : rt.switches)
        gives = gives && Picked(before, m_.Switch(n.sw, kLK)) &&
                Picked(before, m_.Switch(n.sw, n.reverse ? kRWK : kNWK));
      for (int t : rt.sections)
        gives = gives && Picked(before, m_.Track(t, kRR)) && Picked(before, m_.Track(t, kTR));
      for (const std::pair<int, bool> &b : BeyondLocks(rules_, m_, r))
        gives = gives && Picked(before, b.first) == b.second;
      for (const std::pair<int, bool> &b : BeyondClear(rules_, m_, r))
        gives = gives && Picked(before, b.first) == b.second;
      showing = gives;
    }
    bool approaching = false;
    for (const TrainRun &t : from.trains) approaching = approaching || Approaching(t, a.element);
    bool locked = sig.approachLocked && showing && approaching;
    std::string g = num(sig.number);
    if (locked &&
        !(Picked(after, m_.Signal(a.element, kINR)) && !Picked(after, m_.Signal(a.element, kASR))))
      return Record("approach-locking", "approach-locking-" + g,
                    "signal " + g + "'s route is released by a cancel with a train approaching",
                    from, a,
                    {{m_.Signal(a.element, kINR), true}, {m_.Signal(a.element, kASR), false}});
    if (!locked && (from.trains.empty() || !sig.approachLocked) &&
        Picked(after, m_.Signal(a.element, kINR)))
      return Record("cancel-releases", "cancel-releases-" + g,
                    "signal " + g + " keeps its route after a cancel", from, a,
                    {{m_.Signal(a.element, kINR), false}});
  }
  return true;
}

// Initiate lights the exit of every route that could be set now, and of no other.
bool Search::CheckInitiate(const Node &from, const Action &a, bool ran, const State &after) {
  const State &before = from.state;
  auto num = [](int v) { return std::to_string(v); };
  if (a.kind == Kind::kInitiate && ran)
    for (int r : rules_.signals[a.element].routes) {
      int nxr = m_.Exit(rules_.routes[r].exit, kNXR);
      Outcome f = Free(before, r);
      std::string x = num(rules_.exits[rules_.routes[r].exit].number);
      if (f == Outcome::kCarried && !Picked(after, nxr))
        return Record("initiate-lights", "initiate-lights-" + rules_.RouteName(r),
                      "initiating signal " + num(rules_.signals[a.element].number) +
                          " does not light exit " + x + " of free route " + rules_.RouteName(r),
                      from, a, {{nxr, true}});
      if (f == Outcome::kRefused && !Picked(before, nxr) && Picked(after, nxr))
        return Record("initiate-lights", "initiate-lights-" + rules_.RouteName(r),
                      "initiating signal " + num(rules_.signals[a.element].number) +
                          " lights exit " + x + " of route " + rules_.RouteName(r) +
                          ", which cannot be set now",
                      from, a, {{nxr, false}});
    }
  return true;
}

// The routes the explorer set: behind a train their sections are released in route order,
// each only once a train or a hand has stood on it; a fleeted route keeps them all.
bool Search::CheckReleases(const Node &from, const Action &a, const State &after) {
  const State &before = from.state;
  for (const Routed &rd : from.routes) {
    const RouteRule &rt = rules_.routes[rd.route];
    int g = rt.signal;
    if (a.kind == Kind::kCancel && a.element == g) continue;
    size_t n = rt.sections.size();
    std::vector<size_t> dropped;
    bool whole = true;
    for (size_t p = 0; p < n; p++) {
      int rr = m_.Track(rt.sections[p], kRR);
      bool was = !rd.released[p] && Picked(before, rr);
      if (was && !Picked(after, rr)) dropped.push_back(p);
      if (was && Picked(after, rr)) whole = false;
    }
    std::string name = rules_.RouteName(rd.route);
    // Fleeted once its train had begun to release it, a route is released on behind that
    // train: only a route fleeted whole keeps every section, and its overlap with them.
    int flr = m_.Signal(g, kFLR);
    bool begun = std::find(rd.released.begin(), rd.released.end(), 1) != rd.released.end();
    const ExitRule &x = rules_.exits[rt.exit];
    // Released whole (approach locking's time release, say), it takes its overlap with it.
    bool gone = !dropped.empty() && whole;
    if (x.hasOverlap && Picked(before, flr) && Picked(after, flr) && !begun && !gone) {
      std::vector<std::pair<int, bool>> lost;
      std::vector<int> held = {m_.OverlapSet(rt.exit)};
      for (int t : x.overlap) held.push_back(m_.OverlapHeld(t));
      for (int relay : held)
        if (relay >= 0 && Picked(before, relay) && !Picked(after, relay))
          lost.push_back({relay, true});
      if (!lost.empty())
        return Record(
            "fleet", "fleet-overlap-released-" + name,
            "fleeted route " + name + " releases its overlap beyond exit " + Num(x.number), from, a,
            lost);
    }
    if (dropped.empty()) continue;
    auto track = [&](size_t p) { return Num(rules_.sections[rt.sections[p]].number); };
    // A route fleeted whole keeps every section, also all at once; but one approach locked by
    // a Cancel is released whole by that lock's end, fleeted since or not.
    bool fleeted = Picked(before, flr) && Picked(after, flr) && !begun;
    bool cancelled = !Picked(before, m_.Signal(g, kASR));
    if (whole && (!fleeted || cancelled)) continue;  // a cancel, a time release
    if (fleeted)
      return Record(
          "fleet", "fleet-released-" + track(dropped[0]) + "-in-" + name,
          "fleeted route " + name + " releases track " + track(dropped[0]) + " behind the train",
          from, a, {{m_.Track(rt.sections[dropped[0]], kRR), true}});
    for (size_t p : dropped) {
      int rr = m_.Track(rt.sections[p], kRR);
      for (size_t j = 0; j < p; j++)
        if (!rd.released[j] && Picked(after, m_.Track(rt.sections[j], kRR)))
          return Record("released-in-order", "released-in-order-" + track(p) + "-in-" + name,
                        "track " + track(p) + " of route " + name + " is released while track " +
                            track(j) + " before it is locked",
                        from, a, {{rr, true}});
      if (!rd.entered[p] && Picked(after, m_.Track(rt.sections[p], kTR)))
        return Record("released-ahead-of-train",
                      "released-ahead-of-train-" + track(p) + "-in-" + name,
                      "track " + track(p) + " of route " + name +
                          " is released before a train has run over it",
                      from, a, {{rr, true}});
    }
  }
  return true;
}

void Search::FailureActions(const Node &n, std::vector<Action> *out) const {
  const State &s = n.state;
  auto num = [](int v) { return std::to_string(v); };
  auto failed = [&](Failure::What what, int e) {
    return std::find(n.failed.begin(), n.failed.end(), Failure{what, e}) != n.failed.end();
  };
  for (const Failure &f : n.failed) {
    if (f.what == Failure::kTrack)
      out->push_back({Kind::kRepairTrack,
                      f.element,
                      false,
                      false,
                      {"REPAIR TRACK " + num(rules_.sections[f.element].number)}});
    else if (f.what == Failure::kPoints)
      out->push_back({Kind::kRepairPoints,
                      f.element,
                      false,
                      false,
                      {"REPAIR POINTS " + num(rules_.switches[f.element].number)}});
    else
      out->push_back({Kind::kRepairLamp,
                      f.element,
                      false,
                      false,
                      {"REPAIR LAMP " + num(rules_.signals[f.element].number)}});
  }
  if (!n.failed.empty()) out->push_back({Kind::kRepairAll, 0, false, false, {"REPAIR ALL"}});
  if ((int)n.failed.size() >= settings_.failures) return;
  for (size_t t = 0; t < rules_.sections.size(); t++) {
    bool hand = std::find(n.hand.begin(), n.hand.end(), (int)t) != n.hand.end();
    int olr = m_.OverlapHeld((int)t);
    bool routed = Picked(s, m_.Track((int)t, kRR)) || (olr >= 0 && Picked(s, olr));
    bool train = !Picked(s, m_.Track((int)t, kTR)) && !hand;
    // A routed track failed before any train is about is occupied by hand as far as the
    // rules go (OCCUPY tries that); with a train about, a failure behaves as no hand does.
    bool overlap = olr >= 0 && Picked(s, olr);
    if ((overlap || train || (routed && !n.trains.empty())) && !failed(Failure::kTrack, (int)t))
      out->push_back({Kind::kFailTrack,
                      (int)t,
                      false,
                      false,
                      {"FAIL TRACK " + num(rules_.sections[t].number)}});
  }
  for (size_t w = 0; w < rules_.switches.size(); w++) {
    int flk = m_.FlankLocked((int)w);
    bool locked = Picked(s, m_.Switch((int)w, kLK)) || (flk >= 0 && Picked(s, flk));
    bool detected = Picked(s, m_.Switch((int)w, kNWK)) != Picked(s, m_.Switch((int)w, kRWK));
    if (locked && detected && !failed(Failure::kPoints, (int)w))
      out->push_back({Kind::kFailPoints,
                      (int)w,
                      false,
                      false,
                      {"FAIL POINTS " + num(rules_.switches[w].number)}});
  }
  std::vector<char> ahead(rules_.signals.size(), 0);
  for (size_t r = 0; r < rules_.routes.size(); r++) {
    int next = rules_.NextSignal((int)r);
    if (next >= 0 && Picked(s, m_.Exit(rules_.routes[r].exit, kESR))) ahead[next] = 1;
  }
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    bool shows = Picked(s, m_.Signal((int)g, kHR)) || Picked(s, m_.Signal((int)g, kCOR));
    if ((shows || ahead[g]) && !failed(Failure::kLamp, (int)g))
      out->push_back(
          {Kind::kFailLamp, (int)g, false, false, {"FAIL LAMP " + num(rules_.signals[g].number)}});
  }
}

std::vector<Failure> Search::FailedAfter(const std::vector<Failure> &failed, const State &s,
                                         const Action &a) const {
  std::vector<Failure> f = failed;
  auto drop = [&](Failure::What what) {
    f.erase(std::remove(f.begin(), f.end(), Failure{what, a.element}), f.end());
  };
  switch (a.kind) {
    case Kind::kFailTrack:
      f.push_back({Failure::kTrack, a.element});
      break;
    case Kind::kFailPoints:
      f.push_back({Failure::kPoints, a.element, 0, Picked(s, m_.Switch(a.element, kRWK)) ? 1 : 0});
      break;
    case Kind::kFailLamp: {
      // The lamp of the aspect shown goes out.
      int g = a.element;
      int lamp = Picked(s, m_.Signal(g, kDR))    ? kGreenLamp
                 : Picked(s, m_.Signal(g, kHR))  ? kYellowLamp
                 : Picked(s, m_.Signal(g, kCOR)) ? kCallOnLamp
                                                 : kRedLamp;
      f.push_back({Failure::kLamp, g, lamp});
      break;
    }
    case Kind::kRepairTrack:
      drop(Failure::kTrack);
      break;
    case Kind::kRepairPoints:
      drop(Failure::kPoints);
      break;
    case Kind::kRepairLamp:
      drop(Failure::kLamp);
      break;
    case Kind::kRepairAll:
      f.clear();
      break;
    default:
      break;
  }
  return f;
}

bool Search::LampOut(int g) const {
  return std::find(failedNow_.begin(), failedNow_.end(), Failure{Failure::kLamp, g}) !=
         failedNow_.end();
}

bool Search::CheckFailures(const Node &from, const Action &a, const State &after) {
  const State &before = from.state;
  // A failure changes nothing but what it shows: the failed track's TR, the points'
  // detection, and the aspects (and RSR, the route proved) of the signals it concerns.
  bool failure =
      a.kind == Kind::kFailTrack || a.kind == Kind::kFailPoints || a.kind == Kind::kFailLamp;
  if (failure) {
    std::vector<char> shows(m_.size(), 0);
    for (size_t g = 0; g < rules_.signals.size(); g++)
      for (SignalRelay k : {kHR, kDR, kCOR, kRSR}) shows[m_.Signal((int)g, k)] = 1;
    if (a.kind == Kind::kFailTrack) shows[m_.Track(a.element, kTR)] = 1;
    if (a.kind == Kind::kFailPoints)
      shows[m_.Switch(a.element, kNWK)] = shows[m_.Switch(a.element, kRWK)] = 1;
    std::vector<std::pair<int, bool>> changed;
    for (size_t i = 0; i < after.size() && i < shows.size(); i++)
      if (!shows[i] && after[i] != before[i]) changed.push_back({(int)i, before[i] == '1'});
    if (!changed.empty())
      return Record("failure-keeps-locks", "failure-keeps-locks-" + a.lines.back(),
                    "'" + a.lines.back() + "' changes " + m_.Name(changed[0].first) +
                        ": a failure changes only what shows it, and the routes keep their locks",
                    from, a, changed);
  }
  for (const Failure &f : failedNow_) {
    if (f.what == Failure::kTrack) {
      int tr = m_.Track(f.element, kTR);
      std::string track = Num(rules_.sections[f.element].number);
      if (Picked(after, tr))
        return Record("failed-track", "failed-track-" + track,
                      "failed track " + track + " reads clear", from, a, {{tr, false}});
    } else if (f.what == Failure::kPoints) {
      int nwk = m_.Switch(f.element, kNWK), rwk = m_.Switch(f.element, kRWK);
      std::string sw = Num(rules_.switches[f.element].number);
      if (Picked(after, nwk) || Picked(after, rwk))
        return Record("lost-detection", "lost-detection-" + sw,
                      "switch " + sw + " is detected after it has lost detection", from, a,
                      {{nwk, false}, {rwk, false}});
    } else {
      // The lamp out is never lit: the signal shows the next aspect it can light.
      const SignalRule &g = rules_.signals[f.element];
      std::string sig = Num(g.number);
      int hr = m_.Signal(f.element, kHR), dr = m_.Signal(f.element, kDR);
      int cor = m_.Signal(f.element, kCOR);
      int lit = f.lamp == kGreenLamp                                               ? dr
                : f.lamp == kCallOnLamp                                            ? cor
                : f.lamp == kYellowLamp && Picked(after, hr) && !Picked(after, dr) ? hr
                                                                                   : -1;
      static const char *const kLamps[] = {"red", "call-on", "yellow", "green"};
      if (lit >= 0 && Picked(after, lit))
        return Record("failed-lamp", "failed-lamp-" + sig,
                      "signal " + sig + " shows the aspect of its " + kLamps[f.lamp] +
                          " lamp, which has failed",
                      from, a, {{lit, false}});
    }
  }
  // A repair gives back what the failure took: a track with nothing on it reads clear, points
  // are detected where they lay.
  if (a.kind == Kind::kRepairTrack || a.kind == Kind::kRepairAll)
    for (const Failure &f : from.failed) {
      bool hand = std::find(from.hand.begin(), from.hand.end(), f.element) != from.hand.end();
      if (f.what != Failure::kTrack || hand || !from.trains.empty()) continue;
      if (a.kind == Kind::kRepairTrack && a.element != f.element) continue;
      int tr = m_.Track(f.element, kTR);
      if (!Picked(after, tr))
        return Record("failed-track-repaired",
                      "failed-track-repaired-" + Num(rules_.sections[f.element].number),
                      "repaired track " + Num(rules_.sections[f.element].number) +
                          " does not read clear with nothing on it",
                      from, a, {{tr, true}});
    }
  if (a.kind == Kind::kRepairPoints || a.kind == Kind::kRepairAll)
    for (const Failure &f : from.failed) {
      if (f.what != Failure::kPoints || f.lies < 0) continue;
      if (a.kind == Kind::kRepairPoints && a.element != f.element) continue;
      int there = m_.Switch(f.element, f.lies ? kRWK : kNWK);
      int away = m_.Switch(f.element, f.lies ? kNWK : kRWK);
      if (!Picked(after, there) || Picked(after, away))
        return Record("lost-detection-repaired",
                      "lost-detection-repaired-" + Num(rules_.switches[f.element].number),
                      "repaired switch " + Num(rules_.switches[f.element].number) +
                          " is not detected where its points lie",
                      from, a, {{there, true}, {away, false}});
    }
  return true;
}

void Search::Apply(const Action &a, const State &before, Node *to) const {
  const State &after = to->state;
  switch (a.kind) {
    case Kind::kInitiate: {
      std::vector<int> lit;
      // The routes the rules say it lit (an exit lit by another signal as well is not its).
      for (int r : rules_.signals[a.element].routes)
        if (Free(before, r) == Outcome::kCarried) lit.push_back(r);
      // Initiated again (what it lit before is gone): once in the order, last.
      to->lit[a.element] = lit;
      to->litOrder.erase(std::remove(to->litOrder.begin(), to->litOrder.end(), a.element),
                         to->litOrder.end());
      to->litOrder.push_back(a.element);
      break;
    }
    case Kind::kExit:
      for (auto g = to->litOrder.rbegin(); g != to->litOrder.rend(); ++g) {
        int set = -1, signal = *g;
        for (int r : to->lit.at(signal))
          if (rules_.routes[r].exit == a.element) set = r;
        if (set >= 0) {
          to->lit.erase(signal);
          to->litOrder.erase(std::find(to->litOrder.begin(), to->litOrder.end(), signal));
          to->routes.push_back({set, {}, {}});
          break;
        }
      }
      break;
    case Kind::kRoute:
      to->routes.push_back({a.element, {}, {}});
      break;
    case Kind::kCancel:
      to->lit.erase(a.element);
      to->litOrder.erase(std::remove(to->litOrder.begin(), to->litOrder.end(), a.element),
                         to->litOrder.end());
      break;
    case Kind::kOccupy:
      to->hand.push_back(a.element);
      std::sort(to->hand.begin(), to->hand.end());
      break;
    case Kind::kVacate:
      to->hand.erase(std::find(to->hand.begin(), to->hand.end(), a.element));
      break;
    case Kind::kTrain:
      to->trains.push_back({a.element, !a.reverse, 0});
      break;
    case Kind::kFailTrack:
    case Kind::kFailPoints:
    case Kind::kFailLamp:
    case Kind::kRepairTrack:
    case Kind::kRepairPoints:
    case Kind::kRepairLamp:
    case Kind::kRepairAll:
      to->failed = FailedAfter(to->failed, before, a);
      break;
    case Kind::kWait:
    case Kind::kWaitForChange:
    case Kind::kRun:
      for (TrainRun &t : to->trains) t.ageMs += a.ms;
      break;
    default:
      break;
  }
  // The routes watched: what has been released and stood on since each was set; one
  // released whole, or whose signal has let it go, is no longer watched.
  std::vector<Routed> kept;
  for (Routed &r : to->routes) {
    const RouteRule &rt = rules_.routes[r.route];
    r.released.resize(rt.sections.size(), 0);
    r.entered.resize(rt.sections.size(), 0);
    bool all = true;
    for (size_t p = 0; p < rt.sections.size(); p++) {
      r.released[p] = r.released[p] || !Picked(after, m_.Track(rt.sections[p], kRR));
      r.entered[p] = r.entered[p] || !Picked(after, m_.Track(rt.sections[p], kTR));
      all = all && r.released[p];
    }
    if (!all && Picked(after, m_.Signal(rt.signal, kINR))) kept.push_back(std::move(r));
  }
  std::sort(kept.begin(), kept.end(),
            [](const Routed &x, const Routed &y) { return x.route < y.route; });
  to->routes = std::move(kept);
  // Points that lost detection lie where they were while they stay locked; free, they may
  // have been thrown, unseen.
  for (Failure &f : to->failed)
    if (f.what == Failure::kPoints && !Picked(after, m_.Switch(f.element, kLK))) f.lies = -1;
}

bool Search::Reach(const std::vector<std::string> &lines) {
  if (model_)
    model_->Restore(root_);
  else if (d_.Run("LOAD " + rules_.path) != CommandOutcome::kRan)
    return false;
  for (const std::string &line : lines)
    if (Do(line) != CommandOutcome::kRan) return false;
  return true;
}

uint64_t Search::Hash(const Node &n) const {
  KeyHash k;
  // On the simulator only the relays are known of its state.
  if (model_) {
    model_->Key(&k);
  } else {
    for (size_t i = 0; i < n.state.size(); i += 8) {
      uint64_t word = 0;
      for (size_t j = i; j < i + 8 && j < n.state.size(); j++)
        word = word << 8 | (unsigned char)n.state[j];
      k.Put(word);
    }
  }
  n.Key(&k);
  return k.value();
}

int Search::WaitForChange(const State &before, State *after) {
  const sim::Simulator &sim = model_->simulator();
  int total = 0;
  for (bool first = true; total < kLongestWaitMs; first = false) {
    // The soonest anything can change: a train's head or tail at the end of its section,
    // points at their place, a time release at its end. A train standing at a signal that
    // has cleared sets off in the next clock step.
    double soonest = 1e9;
    const sim::Interlocking &il = sim.il();
    bool live = false;
    for (const auto &kv : sim.trains().All()) {
      const sim::Train &t = kv.second;
      double v = t.ActualSpeed();
      if (first && t.waiting && !t.halted && t.speed > 0) soonest = 0, live = true;
      if (!t.Moving() || v <= 0) continue;
      live = true;
      double ahead = il.sections()[t.occupies.front()].length - t.head;
      if (t.tail >= 0) ahead = std::min(ahead, il.sections()[t.occupies.back()].length - t.tail);
      soonest = std::min(soonest, ahead / v);
    }
    for (const sim::Switch &w : il.switches())
      if (w.moving) soonest = std::min(soonest, w.moveLeft), live = true;
    for (const sim::Signal &g : il.signals())
      if (g.approachLocked) soonest = std::min(soonest, g.releaseLeft), live = true;
    for (size_t r = 0; r < il.routes().size(); r++) {
      const sim::Route &rt = il.routes()[r];
      if (!rt.set || rt.standing < 0) continue;
      double release = il.exits()[rt.exit].release;
      if (release >= 0) soonest = std::min(soonest, release - rt.standing);
      if (const sim::Overlap *o = il.OverlapOf((int)r))
        if (rt.overlapSet) soonest = std::min(soonest, o->release - rt.standing);
    }
    if (il.Timing()) live = true;
    if (!live) break;
    int ms =
        soonest >= 1e9
            ? 1000
            : std::max(kClockStepMs, (int)std::ceil(soonest * 1000 / kClockStepMs) * kClockStepMs);
    ms = std::min(ms, kLongestWaitMs - total);
    if (journal_) journal_->Try({"WAIT " + std::to_string(total + ms)});
    if (model_->Run("WAIT " + std::to_string(ms)) != CommandOutcome::kRan || !Read(after)) break;
    total += ms;
    if (*after != before) return total;
  }
  return 0;
}

// One action of the search, though many waits: each change on the way is checked as a step
// of its own would be, and what it finds is shown by the waits up to it.
bool Search::Run(const Node &n, Level *next) {
  Node cur = n;
  int total = 0;
  // The changes on the way are in the trail only while they are checked.
  const size_t mark = trail_.size();
  bool ok = RunOn(
      &cur, [](const State &) { return false; }, &total);
  trail_.resize(mark);
  if (!ok || total == 0) return true;
  Action run{Kind::kRun, 0, false, false, {"WAIT " + std::to_string(total)}};
  run.ms = total;
  cur.last = ActionId(run);
  if (seen_.Insert(Hash(cur))) {
    c_.tally.states++;
    cur.trail = Extend(n.trail, run);  // the same lines as the waits on the way, joined
    if (next) next->Push(cur);
  }
  return true;
}

bool Search::RunOn(Node *cur, const std::function<bool(const State &)> &done, int *total) {
  const int kMostChanges = 64;
  const int begun = cur->trail;
  bool ok = true;
  for (int i = 0; i < kMostChanges && ok && !done(cur->state); i++) {
    // What a wait tries is said after the lines that lead to it.
    if (journal_ && cur->trail != begun) journal_->Begin(LinesOf(*cur));
    Action w{Kind::kWaitForChange, 0, false, false, {}};
    State after;
    w.ms = WaitForChange(cur->state, &after);
    if (w.ms == 0) break;
    w.lines = {"WAIT " + std::to_string(w.ms)};
    c_.tally.actions++;
    ok = Check(*cur, w, Outcome::kCarried, "", true, after);
    if (!ok) break;
    Node on = *cur;
    on.state = after;
    on.trail = Extend(cur->trail, w);
    Apply(w, cur->state, &on);
    *cur = std::move(on);
    *total += w.ms;
  }
  return ok;
}

// The train made as a TRAIN action would make it, then on until it has passed the signal.
bool Search::TrainPast(const Node &n, const Action &a, Level *next) {
  Action train = a;
  train.kind = Kind::kTrain;
  if (journal_) journal_->Try(a.lines);
  bool ran = true;
  for (const std::string &line : a.lines) ran = Do(line) == CommandOutcome::kRan && ran;
  State after;
  if (!Read(&after)) return false;
  c_.tally.actions++;
  if (!Check(n, train, Outcome::kCarried, "", ran, after) || !ran) return true;
  const size_t mark = trail_.size();
  Node cur = n;
  cur.state = after;
  cur.trail = Extend(n.trail, train);
  Apply(train, n.state, &cur);
  int hr = m_.Signal(a.signal, kHR), cor = m_.Signal(a.signal, kCOR);
  int total = 0;
  bool ok = RunOn(
      &cur, [&](const State &s) { return !Picked(s, hr) && !Picked(s, cor); }, &total);
  trail_.resize(mark);
  if (journal_) journal_->Begin(LinesOf(n));
  if (!ok) return true;
  cur.last = ActionId(a);
  if (seen_.Insert(Hash(cur))) {
    c_.tally.states++;
    // The train's lines, then the waits on the way joined in one.
    cur.trail = Extend(n.trail, train);
    Action run{Kind::kRun, 0, false, false, {"WAIT " + std::to_string(total)}};
    run.ms = total;
    if (total > 0) cur.trail = Extend(cur.trail, run);
    if (next) next->Push(cur);
  }
  return true;
}

bool Search::Step(const Node &n, Action a, Level *next) {
  if (a.kind == Kind::kRun) return Run(n, next);
  if (a.kind == Kind::kTrainPast) return TrainPast(n, a, next);
  std::string why;
  Outcome want = Predict(n, a, &why);
  bool ran = true;
  State after;
  if (a.kind == Kind::kWaitForChange) {
    a.ms = WaitForChange(n.state, &after);
    // Nothing changes however long it waits, or the plain wait has reached it already.
    if (a.ms == 0 || a.ms == kSearchWaitMs) return true;
    a.lines = {"WAIT " + std::to_string(a.ms)};
  } else {
    if (a.kind == Kind::kWait) a.ms = kSearchWaitMs;
    if (journal_) journal_->Try(a.lines);
    for (const std::string &line : a.lines) ran = Do(line) == CommandOutcome::kRan && ran;
    if (!Read(&after)) {
      if (model_) return false;
      std::vector<std::string> lines = Lines(n, a);
      c_.Record("simulator-lost", "simulator-lost-" + a.lines.back(),
                "the simulator stops answering at '" + a.lines.back() + "'", lines);
      return false;
    }
  }
  c_.tally.actions++;
  if (!Check(n, a, want, why, ran, after) || !ran) return true;
  Node child = n;
  child.state = after;
  child.last = ActionId(a);
  Apply(a, n.state, &child);
  if (!seen_.Insert(Hash(child))) return true;
  c_.tally.states++;
  if (next) {
    child.trail = Extend(n.trail, a);
    next->Push(child);
  }
  return true;
}

// Action numbers: the kind, then the element, then the variant, so that the order is fixed.
int Search::ActionId(const Action &a) const {
  int variant = a.kind == Kind::kThrow ? (a.reverse ? 1 : 0) + (a.hold ? 2 : 0) : a.reverse;
  return ((int)a.kind * 1000000 + a.element) * 4 + variant;
}

void Search::Footprints() {
  // Elements: sections, then switches, signals and exits after them.
  int sw0 = (int)rules_.sections.size(), sig0 = sw0 + (int)rules_.switches.size();
  int x0 = sig0 + (int)rules_.signals.size();
  auto routeParts = [&](int r, std::vector<int> *f) {
    const RouteRule &rt = rules_.routes[r];
    for (int t : rt.sections) f->push_back(t);
    for (const SwitchNeed &n : rt.switches) f->push_back(sw0 + n.sw);
    f->push_back(sig0 + rt.signal);
    f->push_back(x0 + rt.exit);
  };
  // Overlaps, flank points and crossings reach beyond a route's own parts: each route's
  // footprint takes them in.
  std::vector<std::vector<int>> routes(rules_.routes.size());
  for (size_t r = 0; r < rules_.routes.size(); r++) {
    const RouteRule &rt = rules_.routes[r];
    const ExitRule &x = rules_.exits[rt.exit];
    routeParts((int)r, &routes[r]);
    for (const SwitchNeed &n : rt.flank) routes[r].push_back(sw0 + n.sw);
    for (int t : x.overlap) routes[r].push_back(t);
    for (const SwitchNeed &n : x.overlapSwitches) routes[r].push_back(sw0 + n.sw);
    for (int t : rt.sections)
      if (rules_.sections[t].crossing >= 0) routes[r].push_back(rules_.sections[t].crossing);
  }
  // Any route that shares a section or switch with one in the footprint reaches it too:
  // setting one refuses the other.
  auto with = [&](std::vector<int> f) {
    for (int e : std::vector<int>(f))
      if (e < sig0)
        for (size_t r = 0; r < routes.size(); r++)
          if (std::find(routes[r].begin(), routes[r].end(), e) != routes[r].end())
            f.push_back(sig0 + rules_.routes[r].signal), f.push_back(x0 + rules_.routes[r].exit);
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    return f;
  };
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    std::vector<int> f = {sig0 + (int)g};
    for (int r : rules_.signals[g].routes) f.insert(f.end(), routes[r].begin(), routes[r].end());
    // Its exits are lit by other signals too: their routes are in it as well.
    for (int r : rules_.signals[g].routes)
      for (size_t o = 0; o < rules_.routes.size(); o++)
        if (rules_.routes[o].exit == rules_.routes[r].exit)
          f.insert(f.end(), routes[o].begin(), routes[o].end());
    f = with(f);
    for (Kind k : {Kind::kInitiate, Kind::kCancel, Kind::kFleet, Kind::kUnfleet})
      footprints_[ActionId({k, (int)g, false, false, {}})] = f;
  }
  for (size_t r = 0; r < rules_.routes.size(); r++)
    footprints_[ActionId({Kind::kRoute, (int)r, false, false, {}})] =
        footprints_[ActionId({Kind::kInitiate, rules_.routes[r].signal, false, false, {}})];
  for (size_t x = 0; x < rules_.exits.size(); x++) {
    std::vector<int> f = {x0 + (int)x};
    for (size_t r = 0; r < rules_.routes.size(); r++)
      if (rules_.routes[r].exit == (int)x) {
        const std::vector<int> &g =
            footprints_[ActionId({Kind::kInitiate, rules_.routes[r].signal, false, false, {}})];
        f.insert(f.end(), g.begin(), g.end());
      }
    footprints_[ActionId({Kind::kExit, (int)x, false, false, {}})] = with(f);
  }
  for (size_t w = 0; w < rules_.switches.size(); w++) {
    std::vector<int> f = with({sw0 + (int)w, rules_.switches[w].section});
    for (bool reverse : {false, true})
      for (bool hold : {false, true})
        footprints_[ActionId({Kind::kThrow, (int)w, reverse, hold, {}})] = f;
  }
  for (size_t t = 0; t < rules_.sections.size(); t++) {
    std::vector<int> f = {(int)t};
    for (size_t w = 0; w < rules_.switches.size(); w++)
      if (rules_.switches[w].section == (int)t) f.push_back(sw0 + (int)w);
    f = with(f);
    for (Kind k : {Kind::kOccupy, Kind::kVacate, Kind::kFailTrack, Kind::kRepairTrack})
      footprints_[ActionId({k, (int)t, false, false, {}})] = f;
  }
  for (size_t w = 0; w < rules_.switches.size(); w++)
    for (Kind k : {Kind::kFailPoints, Kind::kRepairPoints})
      footprints_[ActionId({k, (int)w, false, false, {}})] =
          footprints_[ActionId({Kind::kThrow, (int)w, false, false, {}})];
  // A lamp concerns its signal, the signals in rear of it (held at stop) and the signals
  // ahead of it (whose aspects decide the aspect it shows, and so which lamp goes out).
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    std::vector<int> f = {sig0 + (int)g};
    for (size_t r = 0; r < rules_.routes.size(); r++) {
      int next = rules_.NextSignal((int)r);
      if (rules_.routes[r].signal == (int)g && next >= 0) f.push_back(sig0 + next);
      if (next == (int)g) {
        f.push_back(sig0 + rules_.routes[r].signal);
        f.push_back(x0 + rules_.routes[r].exit);
      }
    }
    f = with(f);
    for (Kind k : {Kind::kFailLamp, Kind::kRepairLamp})
      footprints_[ActionId({k, (int)g, false, false, {}})] = f;
  }
}

bool Search::Independent(int a, int b) const {
  auto fa = footprints_.find(a), fb = footprints_.find(b);
  if (fa == footprints_.end() || fb == footprints_.end()) return false;
  const std::vector<int> &x = fa->second, &y = fb->second;
  for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (x[i] == y[j]) return false;
    if (x[i] < y[j])
      i++;
    else
      j++;
  }
  return true;
}

bool Search::Run() {
  Node root;
  if (Do("LOAD " + rules_.path) != CommandOutcome::kRan || !Read(&root.state)) return false;
  if (model_) model_->Save(&root_);
  if (settings_.reduce) Footprints();
  seen_.Insert(Hash(root));
  Level frontier;
  frontier.Push(root);
  c_.tally.states = 1;
  sim::SimulationState base;
  bool split = settings_.shardCount <= 1;
  for (int level = 0; level < settings_.depth && frontier.size() > 0 && !c_.tally.stopped;
       level++) {
    // A shard's part: every Nth state of the first frontier with enough for each, or of the
    // last one. What came before it is every shard's, counted in the first.
    if (!split &&
        (frontier.size() >= 4 * (size_t)settings_.shardCount || level == settings_.depth - 1)) {
      split = true;
      Level mine;
      for (size_t i = (size_t)settings_.shardIndex; i < frontier.size();
           i += (size_t)settings_.shardCount)
        mine.Push(frontier.Get(i));
      frontier = std::move(mine);
      if (settings_.shardIndex != 0) c_.tally = Tally();
    }
    Level next;
    for (size_t i = 0; i < frontier.size(); i++) {
      const Node n = frontier.Get(i);
      std::vector<std::string> lines = LinesOf(n);
      if (!Reach(lines)) return false;
      if (model_) model_->Save(&base);
      if (journal_) journal_->Begin(lines);
      bool changed = false;
      for (const Action &a : Actions(n)) {
        // The other order of two actions that do not meet is taken from the node before.
        int id = ActionId(a);
        if (n.last >= 0 && id < n.last && Independent(id, n.last)) {
          c_.tally.reduced++;
          continue;
        }
        // Back to n: from its copy on the model, by its lines on the simulator.
        if (changed && model_) model_->Restore(base);
        if (changed && !model_ && !Reach(lines)) return false;
        changed = true;
        // The states of the last level are counted and checked, never built on.
        if (!Step(n, a, level + 1 < settings_.depth ? &next : nullptr)) return false;
        if (settings_.maxStates > 0 && c_.tally.states >= settings_.maxStates)
          c_.tally.stopped = true;
        if (c_.tally.stopped || Interrupted()) break;
      }
      if (c_.tally.stopped || Interrupted()) break;
    }
    if (Interrupted()) c_.tally.stopped = true;
    frontier = std::move(next);
  }
  // Unwritten, a merge cannot count the shards' states: the report then names no keys.
  if (!settings_.keysFile.empty() && !WriteStateKeys(seen_.Keys(), settings_.keysFile))
    unlink(settings_.keysFile.c_str());
  if (journal_)
    journal_->Done(c_.tally);
  else
    for (Violation &v : found_) c_.Record(v.rule, v.name, v.what, v.lines);
  return true;
}

namespace {

// Runs a violation's scenario on the simulator: true when it fails there at the line it
// failed at on the model.
bool Reproduced(Driver &d, const std::string &layout, const Violation &v) {
  if (d.Run("LOAD " + layout) != CommandOutcome::kRan) return false;
  size_t last = v.lines.size() - 1;
  for (size_t i = 0; i < v.lines.size(); i++)
    if (v.lines[i].find("; refused") != std::string::npos) last = i;
  for (size_t i = 0; i <= last; i++) {
    const std::string &line = v.lines[i];
    size_t mark = line.find("   ; refused");
    CommandOutcome o = d.Run(line.substr(0, mark));
    if (i < last && o != CommandOutcome::kRan) return false;
    if (i == last)
      return mark != std::string::npos ? o == CommandOutcome::kRan : o != CommandOutcome::kRan;
  }
  return false;
}

// Whether the lines take the simulator down.
bool TakesDown(Driver &d, const std::string &layout, const std::vector<std::string> &lines) {
  State s;
  if (d.Run("LOAD " + layout) != CommandOutcome::kRan) return false;
  for (const std::string &line : lines) {
    d.Run(line);
    if (!d.Read(&s)) return true;
  }
  return false;
}

}  // namespace

bool Checker::Search() {
  if (settings_.onSimulator)
    return explore::Search(*this, d_, nullptr, nullptr, rules_, relays_, settings_).Run();
  Journal journal;
  if (!journal.ok()) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    journal.CloseReading();
    Model model(relays_);
    explore::Search s(*this, d_, &model, &journal, rules_, relays_, settings_);
    _exit(s.Run() ? 0 : 1);  // leaves the connection of this process alone
  }
  journal.CloseWriting();
  g_searchChild = child;
  if (Interrupted()) kill(child, SIGUSR1);
  std::vector<Violation> found;
  bool whole = journal.Collect(&found, &tally);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_searchChild = 0;
  // Only what the simulator shows as well is reported; anything else is the explorer's fault.
  for (const Violation &v : found)
    if (Reproduced(d_, rules_.path, v))
      Record(v.rule, v.name, v.what, v.lines);
    else
      unconfirmed.push_back(v);
  if (whole) return true;
  // The model went down at the step it tried last: so must the simulator, with those lines.
  std::vector<std::string> lines = journal.Trying();
  std::string at = lines.empty() ? "LOAD" : lines.back();
  Violation lost{"simulator-lost", "simulator-lost-" + at,
                 "the simulator stops answering at '" + at + "'", lines};
  if (!TakesDown(d_, rules_.path, lines)) {
    unconfirmed.push_back(lost);
    return true;
  }
  Record(lost.rule, lost.name, lost.what, lost.lines);
  return false;
}

}  // namespace explore
