// The checks: each drives a fresh interlocking through command lines and compares the relays
// it reads with what the layout's rules want. A check that finds a rule broken records the
// shortest lines it knows that show it, ending in the VERIFY line that states the rule.
#ifndef TOOLS_EXPLORE_CHECKS_H
#define TOOLS_EXPLORE_CHECKS_H

#include "tools/explore/driver.h"
#include "tools/explore/rules.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {
struct SimulationState;
}  // namespace sim

namespace explore {

class Mark;
class Model;
class ModelChecks;

struct Violation {
  std::string rule;  // a short name: "conflict-refused", "locked-switch-moves", ...
  std::string name;  // the scenario's file name without .qel: the rule and its elements
  std::string what;  // one sentence for the report
  std::vector<std::string> lines;  // the scenario after its LOAD line, the check last
};

// One piece of work a worker can do alone; the list is the same in every worker.
struct Item {
  enum Kind { kRoute, kPair, kTrain, kApproach, kSwitch, kSearch, kBeyond } kind;
  int a = 0, b = 0;  // routes, or the switch
};

std::vector<Item> WorkItems(const Rules &rules);

// Shard `index` of `count` of the items (--shard I/N): the search in each, the checks of pairs
// (each with the third routes beside it) dealt out by what each costs, longest first, each to
// the shard with the least so far, the others every Nth. The same in every process.
std::vector<Item> ShardItems(const Rules &rules, const std::vector<Item> &items, int index,
                             int count);

struct Tally {
  long states = 0, actions = 0;
  long reduced = 0;      // actions left out as the other order of two that do not meet
  long triples = 0;      // third routes tried beside two set
  bool stopped = false;  // the search ended early: --max-states reached, or interrupted
};

// How the search runs.
struct SearchSettings {
  int depth = 4;
  int trains = 2;  // trains at once
  // Stop once this many states are known (0: no bound). The default keeps a search of a
  // large station within about 1.6 GB.
  long maxStates = 10000000;
  // Failures of the field equipment made at once: one, so that every single failure is tried
  // in every state it matters in, and the states do not multiply past that.
  int failures = 1;
  bool reduce = true;        // partial-order reduction
  bool onSimulator = false;  // on the simulator, not on the model in this process
  // One part of a search shared out among processes (--shard I/N): the levels up to the
  // split are searched whole in each, then each takes every Nth state of the frontier.
  int shardIndex = 0, shardCount = 1;
  // Where the search writes the keys of the states it knew (state_keys.h), or "": a shard's,
  // so that a merge counts a state two shards reached once.
  std::string keysFile;
};

// Set from a signal handler (Ctrl-C): the search ends where it is, with what it found.
void Interrupt();
bool Interrupted();
// The search's child process while it runs, for a stop to reach it; 0 otherwise.
extern volatile pid_t g_searchChild;

class Checker {
 public:
  Checker(Driver &driver, const Rules &rules, const RelayMap &relays,
          const SearchSettings &settings);
  // On the model in this process: the layout is loaded once, and each check starts from a copy
  // of it put back.
  Checker(Model &model, const Rules &rules, const RelayMap &relays, const SearchSettings &settings);
  ~Checker();
  Checker(const Checker &) = delete;
  Checker &operator=(const Checker &) = delete;

  // Runs one item; false when the simulator stopped answering.
  bool Run(const Item &item);

  std::vector<Violation> found;
  // What the search found on its model that the simulator does not show: a fault of the
  // explorer, never reported as the interlocking's.
  std::vector<Violation> unconfirmed;
  Tally tally;

  // Keeps a violation, unless one of the same name is kept already (the first is shortest).
  void Record(const std::string &rule, const std::string &name, const std::string &what,
              std::vector<std::string> lines);

 private:
  friend class Script;
  friend class ModelServer;
  bool Dispatch(const Item &item);
  bool RouteAlone(int r);
  // The steps of RouteAlone, each false only when the simulator stopped answering.
  bool SetsAndCancels(int r, bool *sets);
  bool SwitchesHeld(int r);
  bool CallOnOverOccupied(int r);
  bool RefusedOverObstacles(int r);
  bool Pair(int a, int b);
  // With routes a and b set (and their state kept as `beside`), route c: refused when it
  // conflicts with either, else set beside them, and then each of the three cancelled leaves
  // the other two as they were.
  bool Third(int a, int b, int c, const Mark &beside);
  // Whether the check of the ordered pair a, b alone finds something: a finding of three
  // that a pair of them shows is the pair's to report.
  bool PairShows(int a, int b);
  bool TrainOver(int r);
  bool Fleeted(int r);
  bool Approach(int r);
  bool SwitchAlone(int s);
  // The overlap beyond route r's exit, its flank points, the crossings it uses and its timed
  // releases, for a route that has any (checks.cc, each in a function of its own).
  bool Beyond(int r);
  bool OverlapHeld(int r);
  bool FlankPoints(int r);
  bool Crossings(int r);
  bool TimedReleases(int r);
  bool Search();
  // Single failures of the route's elements, each from the route set:
  // no proceed aspect over a failed track, undetected points or in rear of a failed signal,
  // the route kept locked, and the repair giving back what the rules say.
  bool FailuresOver(int r);
  bool TrackFailed(int r);
  bool PointsFailed(int r);
  bool LampFailed(int r);
  bool LampOutApproach(int r);

  Driver &d_;
  const Rules &rules_;
  const RelayMap &relays_;
  SearchSettings settings_;
  Model *model_ = nullptr;                       // the checks run on it, when set
  std::unique_ptr<sim::SimulationState> fresh_;  // the layout as loaded on the model
  // The pairs and their thirds run on the model in a child process, each finding then run on
  // the simulator (model_checks.h); null on the model itself and with --on-simulator.
  std::unique_ptr<ModelChecks> onModel_;
  bool thirds_ = true;  // a pair's check tries third routes beside it
  long recorded_ = 0;   // violations recorded, kept or not
  long lost_ = 0;       // of those, the simulator's stopping to answer
  std::map<std::pair<int, int>, bool> pairShows_;
};

}  // namespace explore

#endif  // TOOLS_EXPLORE_CHECKS_H
