// ROUTE: line a route from a signal to an exit by initiating the signal and pressing the exit.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

CommandOutcome RouteCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  OleExitLight exitLight(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  if (!exitLight.Attach(words[2])) return AttachFailure(exitLight);
  if (signal.Initiated()) {
    fprintf(ErrorStream(), "Signal %s already initiated. Cancel first\n", words[1]);
    return CommandOutcome::kRefused;  // qelco's own rule: the simulator is not asked to route
  }
  if (!signal.Initiate()) {
    fprintf(ErrorStream(), "Couldn't initiate %s\n", words[1]);
    return CommandOutcome::kFailed;
  }
  if (exitLight.Lit()) return CallOutcome(exitLight.Exit());
  signal.Cancel();
  fprintf(ErrorStream(), "Didn't get your exit at %s\n", words[2]);
  return CommandOutcome::kFailed;
}
