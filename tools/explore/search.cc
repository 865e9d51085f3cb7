// The bounded search: breadth first over the operator's actions and a train, from the layout
// as loaded, checking every step against the rules. It runs on the model in this process
// (tools/explore/model.h), each state put back from a copy; every violation it finds is run
// again as its scenario on the simulator, and kept only when the simulator shows it too.
#include "tools/explore/beyond.h"
#include "tools/explore/checks.h"
#include "tools/explore/model.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <unordered_set>

namespace explore {

namespace {

const int kSearchWaitMs = 2000;
const double kTrainSpeed = 10;

// What the explorer knows of a state besides its relays: what it did to get there.
struct Node {
  std::vector<std::string> lines;
  State state;
  std::vector<int> hand;                // sections it occupied by hand
  std::map<int, std::vector<int>> lit;  // signal -> routes whose exits its Initiate lit
  std::vector<int> litOrder;            // signals in the order they were initiated
  int train = -1;                       // signal whose own section the one train started on
  int trainAge = 0;                     // ms since it started
  // What the explorer did that its foresight depends on, after the model's own key.
  void Key(std::string *k) const {
    *k += '|';
    for (int t : hand) *k += std::to_string(t) + ",";
    *k += "|";
    for (int g : litOrder) {
      *k += std::to_string(g) + ":";
      for (int r : lit.at(g)) *k += std::to_string(r) + ",";
      *k += ";";
    }
    *k += train >= 0 ? "|t" : "|";
  }
};

enum class Kind { kInitiate, kExit, kCancel, kThrow, kOccupy, kVacate, kTrain, kWait };

struct Action {
  Kind kind;
  int element;   // index of the signal, exit, switch or section
  bool reverse;  // kThrow
  std::string line;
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
  // With no model the search runs on the simulator, each state reached again from LOAD.
  Search(Checker &c, Driver &d, Model *model, const Rules &rules, const RelayMap &relays)
      : c_(c), d_(d), model_(model), rules_(rules), m_(relays) {}

  bool Run(int depth);

 private:
  bool Picked(const State &s, int relay) const { return s[relay] == '1'; }
  // Whether route r could be set in state s; kUnknown while a switch it needs moves.
  // *why, when given, says what stops it.
  Outcome Free(const State &s, int r, std::string *why = nullptr) const {
    const RouteRule &rt = rules_.routes[r];
    std::string name = "route " + rules_.RouteName(r) + " cannot be set: ";
    for (int t : rt.sections) {
      std::string track = "track " + std::to_string(rules_.sections[t].number);
      if (!Picked(s, m_.Track(t, kTR))) return Refused(why, name + track + " is occupied");
      if (Picked(s, m_.Track(t, kRR))) return Refused(why, name + track + " is in a set route");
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
      std::string sw = "switch " + std::to_string(rules_.switches[n.sw].number);
      if (Picked(s, m_.Switch(n.sw, kLK))) return Refused(why, name + sw + " is locked");
      if (Picked(s, m_.Switch(n.sw, kHK))) return Refused(why, name + sw + " is held");
      if (!Picked(s, m_.Track(rules_.switches[n.sw].section, kTR)))
        return Refused(why, name + sw + " is under a train");
    }
    bool unknown = false;
    std::string beyond = BeyondObstacle(rules_, m_, s, r, &unknown);
    if (!beyond.empty()) return Refused(why, name + beyond);
    return unknown ? Outcome::kUnknown : o;
  }
  static Outcome Refused(std::string *why, const std::string &text) {
    if (why) *why = text;
    return Outcome::kRefused;
  }
  std::vector<Action> Actions(const Node &n) const;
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
             const State &after, std::vector<std::string> lines);
  // What the explorer learns from a step it built on: `to` holds the state after it.
  void Apply(const Action &a, const State &before, Node *to) const;
  bool Record(const std::string &rule, const std::string &name, const std::string &what,
              std::vector<std::string> lines, const std::vector<std::pair<int, bool>> &terms);

  // Carries out a line where the search runs, and reads the relays there.
  CommandOutcome Do(const std::string &line) { return model_ ? model_->Run(line) : d_.Run(line); }
  bool Read(State *s) { return model_ ? model_->Read(s) : d_.Read(s); }
  // Puts the model or the simulator in node n's state: the layout as loaded, then n's lines.
  bool Reach(const Node &n);
  // Carries out action a from n (the model in n's state) and checks it; a new state joins
  // `next`. False when the model cannot be read.
  bool Step(const Node &n, const Action &a, std::deque<Node> *next);
  // The key of the state the model is in, after action a from n.
  uint64_t Hash(const Node &n) const;
  // Runs a violation's scenario on the simulator: true when it fails there at the line it
  // failed at here.
  bool Reproduced(const Violation &v);

  Checker &c_;
  Driver &d_;
  Model *model_;
  const Rules &rules_;
  const RelayMap &m_;
  sim::SimulationState root_;  // the layout as loaded
  std::unordered_set<uint64_t> seen_;
  std::vector<Violation> found_;  // in the order found, each name once
  mutable std::string key_;
};

std::vector<Action> Search::Actions(const Node &n) const {
  std::vector<Action> out;
  const State &s = n.state;
  auto num = [](int v) { return std::to_string(v); };
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    std::string sig = num(rules_.signals[g].number);
    if (!Picked(s, m_.Signal((int)g, kINR)))
      out.push_back({Kind::kInitiate, (int)g, false, "INITIATE " + sig});
    else
      out.push_back({Kind::kCancel, (int)g, false, "CANCEL " + sig});
  }
  for (size_t x = 0; x < rules_.exits.size(); x++)
    if (Picked(s, m_.Exit((int)x, kNXR)) && !Picked(s, m_.Exit((int)x, kESR)))
      out.push_back({Kind::kExit, (int)x, false, "EXIT " + num(rules_.exits[x].number)});
  for (size_t w = 0; w < rules_.switches.size(); w++) {
    std::string sw = num(rules_.switches[w].number);
    if (!Picked(s, m_.Switch((int)w, kNWK)))
      out.push_back({Kind::kThrow, (int)w, false, "SWITCH " + sw + " N"});
    if (!Picked(s, m_.Switch((int)w, kRWK)))
      out.push_back({Kind::kThrow, (int)w, true, "SWITCH " + sw + " R"});
  }
  for (size_t t = 0; t < rules_.sections.size(); t++) {
    std::string track = num(rules_.sections[t].number);
    bool hand = std::find(n.hand.begin(), n.hand.end(), (int)t) != n.hand.end();
    if (hand)
      out.push_back({Kind::kVacate, (int)t, false, "VACATE " + track});
    else if (Picked(s, m_.Track((int)t, kTR)) && Picked(s, m_.Track((int)t, kRR)))
      out.push_back({Kind::kOccupy, (int)t, false, "OCCUPY " + track});
  }
  if (n.train < 0)
    for (size_t g = 0; g < rules_.signals.size(); g++) {
      const SignalRule &sig = rules_.signals[g];
      // Trains are made heading up; one for a signal facing down would need turning round.
      if (sig.up && Picked(s, m_.Signal((int)g, kHR)) && Picked(s, m_.Track(sig.section, kTR)))
        out.push_back(
            {Kind::kTrain, (int)g, false, "TRAIN " + num(rules_.sections[sig.section].number)});
    }
  bool moving = false;
  for (size_t w = 0; w < rules_.switches.size(); w++)
    moving = moving || (!Picked(s, m_.Switch((int)w, kNWK)) && !Picked(s, m_.Switch((int)w, kRWK)));
  if (n.train >= 0 || moving) out.push_back({Kind::kWait, 0, false, "WAIT " + num(kSearchWaitMs)});
  return out;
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
    case Kind::kThrow: {
      // Locked points never move; free ones move unless a train or a hand stands on them.
      const SwitchRule &w = rules_.switches[a.element];
      std::string name = "switch " + std::to_string(w.number);
      if (Picked(s, m_.Switch(a.element, kLK))) return Refused(why, name + " is locked");
      if (!Picked(s, m_.Switch(a.element, kNWK)) && !Picked(s, m_.Switch(a.element, kRWK)))
        return Outcome::kUnknown;  // moving: towards this position or away from it
      return Picked(s, m_.Track(w.section, kTR))
                 ? Outcome::kCarried
                 : Refused(why, name + " cannot move under a train or a hand on track " +
                                    std::to_string(rules_.sections[w.section].number));
    }
    default:
      return Outcome::kCarried;
  }
}

bool Search::Record(const std::string &rule, const std::string &name, const std::string &what,
                    std::vector<std::string> lines,
                    const std::vector<std::pair<int, bool>> &terms) {
  // Each term fails now, so one line of at most eight (a line holds ten words) is enough.
  std::string v = "VERIFY";
  for (size_t i = 0; i < terms.size() && i < 8; i++)
    v += std::string(" ") + (terms[i].second ? "" : "!") + m_.Name(terms[i].first);
  if (!terms.empty()) lines.push_back(v);
  for (const Violation &f : found_)
    if (f.name == name) return false;
  found_.push_back({rule, name, what, std::move(lines)});
  return false;
}

bool Search::Check(const Node &from, const Action &a, Outcome want, const std::string &why,
                   bool ran, const State &after, std::vector<std::string> lines) {
  const State &before = from.state;
  auto num = [](int v) { return std::to_string(v); };
  std::vector<std::pair<int, bool>> terms;
  // The command itself: refused or carried out as the rules say.
  if (want == Outcome::kRefused && ran) {
    lines.back() += "   ; refused";
    for (size_t i = 0; i < after.size(); i++)
      if (after[i] != before[i]) terms.push_back({(int)i, before[i] == '1'});
    return Record("refused-" + Verb(lines.back()),
                  "refused-" + lines.back().substr(0, lines.back().find("   ;")),
                  "'" + lines.back().substr(0, lines.back().find("   ;")) +
                      "' is carried out where the rules refuse it (" + why + ")",
                  lines, terms);
  }
  if (want == Outcome::kCarried && !ran)
    return Record("carried-" + Verb(lines.back()), "carried-" + lines.back(),
                  "'" + lines.back() + "' is refused where the rules allow it", lines, terms);
  // An exit press sets the route of the signal that lit it last, and no other: its sections
  // routed, its switches locked, and set once its points lie in place.
  if (a.kind == Kind::kExit && want == Outcome::kCarried) {
    int r = LitRoute(from, a.element);
    const RouteRule &rt = rules_.routes[r];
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
    if (!failing.empty())
      return Record("exit-sets", "exit-sets-" + rules_.RouteName(r),
                    "'" + lines.back() + "' does not set route " + rules_.RouteName(r) +
                        ", of the signal that lit exit " + num(rules_.exits[a.element].number) +
                        " last",
                    lines, failing);
    terms.clear();
  }
  // A switch locked and detected stays where it lies.
  for (size_t w = 0; w < rules_.switches.size(); w++) {
    int lk = m_.Switch((int)w, kLK), nwk = m_.Switch((int)w, kNWK), rwk = m_.Switch((int)w, kRWK);
    if (!Picked(before, lk) || Picked(before, nwk) == Picked(before, rwk)) continue;
    if (Picked(after, nwk) != Picked(before, nwk) || Picked(after, rwk) != Picked(before, rwk))
      return Record("locked-switch-moves", "locked-switch-moves-" + num(rules_.switches[w].number),
                    "switch " + num(rules_.switches[w].number) + " moves while it is locked", lines,
                    {{nwk, Picked(before, nwk)}, {rwk, Picked(before, rwk)}});
  }
  // A section under a train keeps its route.
  for (size_t t = 0; t < rules_.sections.size(); t++) {
    int rr = m_.Track((int)t, kRR), tr = m_.Track((int)t, kTR);
    bool hand = std::find(from.hand.begin(), from.hand.end(), (int)t) != from.hand.end();
    if (a.kind == Kind::kCancel || hand || ReleasedUnderTrain(rules_, (int)t)) continue;
    if (Picked(before, rr) && !Picked(before, tr) && !Picked(after, tr) && !Picked(after, rr))
      return Record("released-under-train",
                    "released-under-train-" + num(rules_.sections[t].number),
                    "track " + num(rules_.sections[t].number) + " is released with a train on it",
                    lines, {{rr, true}});
  }
  // Signals: proceed only over a set, locked, detected and clear route; call-on only over an
  // occupied one; a route counts as set only with its points detected.
  for (size_t g = 0; g < rules_.signals.size(); g++) {
    bool hr = Picked(after, m_.Signal((int)g, kHR)), cor = Picked(after, m_.Signal((int)g, kCOR));
    bool rsr = Picked(after, m_.Signal((int)g, kRSR));
    if (!hr && !cor && !rsr) continue;
    bool proceed = false, callOn = false, detected = false;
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
        if (Picked(after, m_.Switch(n.sw, n.reverse ? kNWK : kRWK)))
          away.push_back({m_.Switch(n.sw, n.reverse ? kNWK : kRWK), false});
        bool lk = Picked(after, m_.Switch(n.sw, kLK));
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
      // locked again by other routes: only a route still whole is held to its points.
      // Its overlap and flank points locked with it, and what lies beyond or across it clear.
      for (const std::pair<int, bool> &b : BeyondLocks(rules_, m_, r)) {
        bool ok = Picked(after, b.first) == b.second;
        held = held && ok;
        if (!ok) locks.push_back(b);
      }
      for (const std::pair<int, bool> &b : BeyondClear(rules_, m_, r))
        clear = clear && Picked(after, b.first) == b.second;
      detected = detected || (exitSet && (placed || !whole));
      proceed = proceed || (held && clear && Picked(after, m_.Signal((int)g, kASR)));
      callOn = callOn || (held && !clear);
      if (exitSet && inPlace && !meant) {
        meant = true;
        missing = locks;
      }
      if (exitSet && whole && turned.empty()) turned = away;
    }
    bool wanted = meant && !missing.empty() && missing[0].second;
    if (!meant && !turned.empty()) {
      meant = wanted = true;
      missing = turned;
    }
    std::string sig = num(rules_.signals[g].number);
    if (missing.empty()) missing = {{m_.Signal((int)g, hr ? kHR : kCOR), false}};
    if (hr && !proceed)
      return Record(
          "proceed-unsafe", "proceed-unsafe-" + sig,
          "signal " + sig +
              " shows proceed over a route that is not set, locked, "
              "detected and clear",
          lines,
          wanted ? missing : std::vector<std::pair<int, bool>>{{m_.Signal((int)g, kHR), false}});
    if (cor && !callOn)
      return Record(
          "call-on-unsafe", "call-on-unsafe-" + sig,
          "signal " + sig + " shows CALL-ON over a route that is not set and occupied", lines,
          wanted ? missing : std::vector<std::pair<int, bool>>{{m_.Signal((int)g, kCOR), false}});
    if (rsr && !detected)
      return Record("points-detected", "points-detected-" + sig,
                    "signal " + sig + "'s route counts as set without its points detected", lines,
                    {{m_.Signal((int)g, kRSR), false}});
  }
  // Cancel: released at once, unless approach locked with a train approaching.
  if (a.kind == Kind::kCancel) {
    const SignalRule &sig = rules_.signals[a.element];
    bool showing =
        Picked(before, m_.Signal(a.element, kHR)) || Picked(before, m_.Signal(a.element, kCOR));
    bool approaching = from.train == a.element &&
                       from.trainAge * kTrainSpeed / 1000 < rules_.sections[sig.section].length - 1;
    bool locked = sig.approachLocked && showing && approaching;
    std::string g = num(sig.number);
    if (locked &&
        !(Picked(after, m_.Signal(a.element, kINR)) && !Picked(after, m_.Signal(a.element, kASR))))
      return Record("approach-locking", "approach-locking-" + g,
                    "signal " + g + "'s route is released by a cancel with a train approaching",
                    lines,
                    {{m_.Signal(a.element, kINR), true}, {m_.Signal(a.element, kASR), false}});
    if (!locked && (from.train < 0 || !sig.approachLocked) &&
        Picked(after, m_.Signal(a.element, kINR)))
      return Record("cancel-releases", "cancel-releases-" + g,
                    "signal " + g + " keeps its route after a cancel", lines,
                    {{m_.Signal(a.element, kINR), false}});
  }
  // Initiate lights the exit of every route that could be set now, and of no other.
  if (a.kind == Kind::kInitiate && ran)
    for (int r : rules_.signals[a.element].routes) {
      int nxr = m_.Exit(rules_.routes[r].exit, kNXR);
      Outcome f = Free(before, r);
      std::string x = num(rules_.exits[rules_.routes[r].exit].number);
      if (f == Outcome::kCarried && !Picked(after, nxr))
        return Record("initiate-lights", "initiate-lights-" + rules_.RouteName(r),
                      "initiating signal " + num(rules_.signals[a.element].number) +
                          " does not light exit " + x + " of free route " + rules_.RouteName(r),
                      lines, {{nxr, true}});
      if (f == Outcome::kRefused && !Picked(before, nxr) && Picked(after, nxr))
        return Record("initiate-lights", "initiate-lights-" + rules_.RouteName(r),
                      "initiating signal " + num(rules_.signals[a.element].number) +
                          " lights exit " + x + " of route " + rules_.RouteName(r) +
                          ", which cannot be set now",
                      lines, {{nxr, false}});
    }
  return want != Outcome::kUnknown && ran == (want == Outcome::kCarried);
}

void Search::Apply(const Action &a, const State &before, Node *to) const {
  const Node from = *to;
  switch (a.kind) {
    case Kind::kInitiate: {
      std::vector<int> lit;
      // The routes the rules say it lit (an exit lit by another signal as well is not its).
      for (int r : rules_.signals[a.element].routes)
        if (Free(before, r) == Outcome::kCarried) lit.push_back(r);
      to->lit[a.element] = lit;
      to->litOrder.push_back(a.element);
      break;
    }
    case Kind::kExit:
      for (auto g = from.litOrder.rbegin(); g != from.litOrder.rend(); ++g) {
        bool found = false;
        for (int r : from.lit.at(*g)) found = found || rules_.routes[r].exit == a.element;
        if (found) {
          to->lit.erase(*g);
          to->litOrder.erase(std::find(to->litOrder.begin(), to->litOrder.end(), *g));
          break;
        }
      }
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
      to->train = a.element;
      to->trainAge = 0;
      break;
    case Kind::kWait:
      to->trainAge += kSearchWaitMs;
      break;
    case Kind::kThrow:
      break;
  }
}

bool Search::Reach(const Node &n) {
  if (model_)
    model_->Restore(root_);
  else if (d_.Run("LOAD " + rules_.path) != CommandOutcome::kRan)
    return false;
  for (const std::string &line : n.lines)
    if (Do(line) != CommandOutcome::kRan) return false;
  return true;
}

uint64_t Search::Hash(const Node &n) const {
  // On the simulator only the relays are known of its state.
  key_.clear();
  if (model_)
    model_->Key(&key_);
  else
    key_ = n.state;
  n.Key(&key_);
  return std::hash<std::string>()(key_);
}

bool Search::Step(const Node &n, const Action &a, std::deque<Node> *next) {
  std::string why;
  Outcome want = Predict(n, a, &why);
  bool ran = Do(a.line) == CommandOutcome::kRan;
  State after;
  if (!Read(&after)) {
    if (model_) return false;
    std::vector<std::string> lines = n.lines;
    lines.push_back(a.line);
    c_.Record("simulator-lost", "simulator-lost-" + a.line,
              "the simulator stops answering at '" + a.line + "'", lines);
    return false;
  }
  c_.tally.actions++;
  std::vector<std::string> lines = n.lines;
  if (a.kind == Kind::kWait && !lines.empty() && lines.back().compare(0, 5, "WAIT ") == 0)
    lines.back() = "WAIT " + std::to_string(atoi(lines.back().c_str() + 5) + kSearchWaitMs);
  else
    lines.push_back(a.line);
  if (!Check(n, a, want, why, ran, after, lines) || !ran) return true;
  Node child = n;
  child.state = after;
  child.lines = lines;
  Apply(a, n.state, &child);
  if (seen_.insert(Hash(child)).second) {
    c_.tally.states++;
    next->push_back(std::move(child));
  }
  return true;
}

bool Search::Reproduced(const Violation &v) {
  if (d_.Run("LOAD " + rules_.path) != CommandOutcome::kRan) return false;
  size_t last = v.lines.size() - 1;
  for (size_t i = 0; i < v.lines.size(); i++)
    if (v.lines[i].find("; refused") != std::string::npos) last = i;
  for (size_t i = 0; i <= last; i++) {
    const std::string &line = v.lines[i];
    size_t mark = line.find("   ; refused");
    CommandOutcome o = d_.Run(line.substr(0, mark));
    if (i < last && o != CommandOutcome::kRan) return false;
    if (i == last)
      return mark != std::string::npos ? o == CommandOutcome::kRan : o != CommandOutcome::kRan;
  }
  return false;
}

bool Search::Run(int depth) {
  Node root;
  if (Do("LOAD " + rules_.path) != CommandOutcome::kRan || !Read(&root.state)) return false;
  if (model_) model_->Save(&root_);
  seen_ = {Hash(root)};
  std::deque<Node> frontier = {root};
  c_.tally.states = 1;
  sim::SimulationState base;
  for (int level = 0; level < depth && !frontier.empty(); level++) {
    std::deque<Node> next;
    for (const Node &n : frontier) {
      if (!Reach(n)) return false;
      if (model_) model_->Save(&base);
      bool changed = false;
      for (const Action &a : Actions(n)) {
        // Back to n: from its copy on the model, by its lines on the simulator.
        if (changed && model_) model_->Restore(base);
        if (changed && !model_ && !Reach(n)) return false;
        changed = true;
        if (!Step(n, a, &next)) return false;
      }
    }
    frontier.swap(next);
  }
  // Only what the simulator shows as well is reported; anything else is the explorer's
  // fault, said once on standard error of the worker's record.
  for (Violation &v : found_) {
    if (!model_ || Reproduced(v))
      c_.Record(v.rule, v.name, v.what, v.lines);
    else
      c_.unconfirmed.push_back(v);
  }
  return true;
}

bool Checker::Search() {
  if (onSimulator_) return explore::Search(*this, d_, nullptr, rules_, relays_).Run(depth_);
  Model model(relays_);
  return explore::Search(*this, d_, &model, rules_, relays_).Run(depth_);
}

}  // namespace explore
