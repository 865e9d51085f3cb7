// What overlaps, flank points and crossings add to the explorer's foresight, from the layout's
// rules and the relays read: whether a route can be set as far as they go, and what a signal
// needs of them before it may show proceed.
#ifndef TOOLS_EXPLORE_BEYOND_H
#define TOOLS_EXPLORE_BEYOND_H

#include "tools/explore/driver.h"
#include "tools/explore/rules.h"

#include <string>
#include <vector>

namespace explore {

// Why the overlap beyond route r's exit, its flank points or a crossing keep it from being set
// in state s ("track 104 of the overlap is occupied"), or "" when they do not. *unknown is set
// when a switch they need moves, or when the relays cannot tell which route holds a track.
std::string BeyondObstacle(const Rules &rules, const RelayMap &m, const State &s, int r,
                           bool *unknown);

// What route r's signal needs besides its own route before it shows proceed or call-on, as
// relay indices and whether each must be picked. Locks: its overlap set and the overlap's
// switches and its flank points locked in place. Clear: the overlap's tracks and the tracks
// crossing what it uses clear.
std::vector<std::pair<int, bool>> BeyondLocks(const Rules &rules, const RelayMap &m, int r);
std::vector<std::pair<int, bool>> BeyondClear(const Rules &rules, const RelayMap &m, int r);

// Every switch route r locks besides its path: its exit's overlap's and its flank points.
std::vector<SwitchNeed> BeyondSwitches(const Rules &rules, int r);

// Whether route r has an overlap, flank points, a crossing or a timed release to check.
bool HasBeyond(const Rules &rules, int r);

// Whether track t may be released under a standing train: the last track of a route into an
// exit with a release.
bool ReleasedUnderTrain(const Rules &rules, int t);

}  // namespace explore

#endif  // TOOLS_EXPLORE_BEYOND_H
