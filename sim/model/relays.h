// Relays and logic points, named by an element number followed by letters ("12HR"). Each kind
// is a row of one table; docs/relays.md lists them.
#ifndef SIM_MODEL_RELAYS_H
#define SIM_MODEL_RELAYS_H

#include "sim/model/interlocking.h"

#include <string>
#include <vector>

namespace sim {

// Sets *picked for the relay `name` (letters in any case). False with *err when the name is
// malformed or names a kind or an element the interlocking does not have.
bool RelayState(const Interlocking &il, const std::string &name, bool *picked, std::string *err);

// One relay of the loaded interlocking: a row of the relay table and the element's index.
struct RelayRef {
  int kind = 0;
  int index = 0;
};

// Every relay the interlocking has, signals first, then exit lights, switches and tracks,
// each kind by ascending element number and its relays in table order.
std::vector<RelayRef> EveryRelay(const Interlocking &il);
std::string RelayName(const Interlocking &il, RelayRef r);  // "12HR"
bool RelayPicked(const Interlocking &il, RelayRef r);
// The element a relay belongs to: its kind as the automation objects name it (Signal,
// ExitLight, Switch, Track) and its number.
const char *RelayElementKind(RelayRef r);
int RelayElementNumber(const Interlocking &il, RelayRef r);
const char *RelayLetters(RelayRef r);  // "HR"

}  // namespace sim

#endif  // SIM_MODEL_RELAYS_H
