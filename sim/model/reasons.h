// Why the interlocking refuses: the first obstacle to a route, and the sentences that explain
// an Initiate that lights nothing and an exit that is not lit. Each cause is one small entry
// of a table (reasons.cc), so a new rule of route setting adds its cause there and every
// refusal and explanation follows it.
#ifndef SIM_MODEL_REASONS_H
#define SIM_MODEL_REASONS_H

#include "sim/model/interlocking.h"
#include "sim/model/trains.h"

#include <string>

namespace sim {

// The first thing that keeps route r from being set now, as a phrase ("track 104 is in route
// 22-24"), or "" when it can be set.
std::string RouteObstacle(const Interlocking &il, int r);

// Each route from signal sig that cannot light, with its first obstacle, joined by "; "
// ("route 16-24: track 104 is in route 22-24"); "" when every route can light.
std::string UnlitRoutes(const Interlocking &il, int sig);

// Why an Initiate of signal sig lights no exit: "Signal 16 lit no exit: " and each route with
// its obstacle, or what else stood in the way (its route set, no route at all).
std::string WhyNothingLit(const Interlocking &il, int sig);

// Why exit x is not lit: for each route that ends at it, what keeps it dark (its signal not
// initiated, the signal's route set elsewhere, the route's first obstacle).
std::string WhyNotLit(const Interlocking &il, int x);

// Why a relay stands as it does (relay_reasons.cc): "12DR is dropped: signal 12 shows
// APPROACH: signal 16 ahead shows STOP". The name as RelayState takes it; "" with *err when
// it names no relay of the interlocking.
std::string RelayReason(const Interlocking &il, const std::string &name, std::string *err);

// Where a train is and what it does: "train 1 on track 300, its head 35.0 m from the down
// end, heading up at 10.00 m/s".
std::string TrainPlace(const Interlocking &il, const Train &t);

}  // namespace sim

#endif  // SIM_MODEL_REASONS_H
