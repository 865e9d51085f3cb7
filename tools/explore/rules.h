// What an interlocking must do, derived from its layout file alone: the route table (each
// route's sections, switch positions and exit), the conflict table, which signals are
// approach locked, and the relay names to read. The file is parsed with the simulator's own
// loader; nothing here asks a simulator anything.
#ifndef TOOLS_EXPLORE_RULES_H
#define TOOLS_EXPLORE_RULES_H

#include <string>
#include <vector>

namespace explore {

struct SwitchNeed {
  int sw = 0;  // index into Rules::switches
  bool reverse = false;
  int holder = 0;  // position in the route of the section whose release frees the switch
};

struct RouteRule {
  int signal = 0;  // indices into Rules::signals and Rules::exits
  int exit = 0;
  std::vector<int> sections;  // indices into Rules::sections, in route order
  std::vector<SwitchNeed> switches;
  std::vector<SwitchNeed> flank;  // switches off its path, locked where they lead away from it
};

struct SectionRule {
  int number = 0;
  double length = 0;
  int crossing = -1;  // the section crossing it on a diamond, or -1
  // The section joined to its down and up end (sim::kDown, sim::kUp) where no switch divides
  // that end; -1 there and at the end of the line.
  int next[2] = {-1, -1};
};

struct SwitchRule {
  int number = 0;
  int section = 0;  // where its points lie
  double time = 0;  // seconds the points take to move
};

struct SignalRule {
  int number = 0;
  int section = 0;
  bool up = true;  // stands at the up end of its section, governing trains running up
  bool approachLocked = false;
  std::vector<int> approach;  // its own section first
  double release = 0;
  std::vector<int> routes;
};

struct ExitRule {
  int number = 0;
  int next = -1;  // the signal standing at the exit, facing the same way: the route's next
  // The overlap beyond it, locked with every route ending here: its sections in order and
  // the switch positions they need (holder unused), released `overlapRelease` seconds after
  // a train stands in the route's last section (below 0: not known, as from a table).
  bool hasOverlap = false;
  std::vector<int> overlap;
  std::vector<SwitchNeed> overlapSwitches;
  double overlapRelease = 0;
  double release = -1;     // a route ending here is released this long after its train stands
  bool endOfLine = false;  // nothing lies beyond it: a train running up to it stands there
};

struct Rules {
  std::string path;  // the layout as named on the command line
  std::vector<SectionRule> sections;
  std::vector<SwitchRule> switches;
  std::vector<SignalRule> signals;
  std::vector<ExitRule> exits;
  std::vector<RouteRule> routes;
  // conflicts[a * routes.size() + b]: whether routes a and b may not be set at once.
  std::vector<char> conflicts;
  double longestThrow = 0;  // seconds, the slowest points of the layout

  bool Conflict(int a, int b) const { return conflicts[(size_t)a * routes.size() + b] != 0; }
  // Whether route b starts at the signal standing at route a's exit: it may run over a's
  // overlap.
  bool SetsOn(int a, int b) const { return NextSignal(a) == routes[b].signal; }
  // Why two routes conflict ("signal 12, track 102, switch 3"), or "" when they do not.
  std::string Why(int a, int b) const;
  std::string WhyBeyond(int a, int b) const;  // what overlaps, flanks and crossings add
  std::string RouteName(int r) const;
  // The signal at the exit of route r, facing onwards, or -1.
  int NextSignal(int r) const { return exits[routes[r].exit].next; }
};

// Reads the layout and derives its rules. False with "file:line: what" in *err.
bool ReadRules(const std::string &path, Rules *rules, std::string *err);

// Fills rules->conflicts from the route table: two routes conflict when they start at the same
// signal (a signal has one route at a time), share a section, or need a switch in different
// positions. Linear in the routes per section and switch, so a large table stays quick.
void BuildConflicts(Rules *rules);
// The conflicts overlaps, flank points and crossings add (called by BuildConflicts).
void MarkBeyondConflicts(Rules *rules);

// The conflict table as a readable matrix, then each conflicting pair with its reason.
std::string ConflictText(const Rules &rules);

}  // namespace explore

#endif  // TOOLS_EXPLORE_RULES_H
