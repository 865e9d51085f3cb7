// Relays and logic points, named by an element number followed by letters ("12HR"). Each kind
// is a row of one table; docs/relays.md lists them.
#ifndef SIM_MODEL_RELAYS_H
#define SIM_MODEL_RELAYS_H

#include "sim/model/interlocking.h"

#include <string>

namespace sim {

// Sets *picked for the relay `name` (letters in any case). False with *err when the name is
// malformed or names a kind or an element the interlocking does not have.
bool RelayState(const Interlocking &il, const std::string &name, bool *picked, std::string *err);

}  // namespace sim

#endif  // SIM_MODEL_RELAYS_H
