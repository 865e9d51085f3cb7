// One late-bound call by member name on an automation object, for the simulator's own
// callers (the view's actions, qelma's commands to a running simulator). Each caller words
// its failure for its own audience; the call itself is made here only.
#ifndef SIM_AUTOMATION_LATE_CALL_H
#define SIM_AUTOMATION_LATE_CALL_H

#include "platform/win32.h"

#include <string>
#include <vector>

namespace sim {

// How a call ended.
struct CallOutcome {
  HRESULT hr = S_OK;
  bool resolved = false;    // the member name was found
  bool described = false;   // the object raised an exception with a description
  std::string description;  // that description, UTF-8
};

// Calls `member` with `args` in reading order (put: the one value of a property put), and
// leaves the answer in *result (the caller clears it). The outcome's hr is the first failure.
CallOutcome CallByName(IDispatch *obj, const char *member, WORD flags,
                       const std::vector<VARIANT> &args, VARIANT *result);

}  // namespace sim

#endif  // SIM_AUTOMATION_LATE_CALL_H
