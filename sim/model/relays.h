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

// One relay of the loaded interlocking, as AllRelays lists them.
struct RelayId {
  int element;  // the element's index in its kind's list
  int number;   // the element's number
  int kind;     // the row of the relay table
};

// Every relay of `il`: signals, exit lights, switches, then tracks, each kind in ascending
// element number and each element's relays in the order docs/relays.md lists them.
std::vector<RelayId> AllRelays(const Interlocking &il);
// The relay's name ("12HR") and its state now.
std::string RelayName(const RelayId &relay);
bool RelayPicked(const Interlocking &il, const RelayId &relay);
// The element kind a relay belongs to, as the automation objects name it (Signal, ExitLight,
// Switch, Track), so two relays of one element share kind and number.
const char *RelayElementKind(const RelayId &relay);

}  // namespace sim

#endif  // SIM_MODEL_RELAYS_H
