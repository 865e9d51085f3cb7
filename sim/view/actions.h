// What a person may do from the page, as one line of words, for example "Signal 12 Initiate",
// "Switch 3 Throw 1 0", "Train 1 Speed 5.5" or "App Window restore". Each is carried out by
// calling the simulator's own automation objects in-process, by member name, exactly as a
// client's call would be, so it is checked, carried out and logged the same way.
#ifndef SIM_VIEW_ACTIONS_H
#define SIM_VIEW_ACTIONS_H

#include "platform/win32.h"

#include <string>

namespace sim {
namespace view {

struct ActionResult {
  bool ok = false;     // the call was made and succeeded
  bool answer = true;  // a VT_BOOL result (false: "no exit can light", "train is moving")
  std::string error;   // why not, when !ok
  // The simulator's reason when the call was refused or answered no (its member Why), as
  // "Signal 16 lit no exit: route 16-24: track 104 is in route 22-24"; "" otherwise.
  std::string why;
};

// Runs one action line against the application object `app`. Only the members in the
// action table can be called; anything else is refused before a call is made.
ActionResult RunAction(IDispatch *app, const std::string &line);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_ACTIONS_H
