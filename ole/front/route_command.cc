// ROUTE: line a route from a signal to an exit by initiating the signal and pressing the exit.
#include <cstdio>

#include "ole/client/ole_item.h"
#include "ole/front/commands.h"

void RouteCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  OleExitLight exitLight(app);
  if (!signal.Attach(words[1]) || !exitLight.Attach(words[2])) return;
  if (signal.Initiated()) {
    fprintf(stderr, "Signal %s already initiated. Cancel first\n", words[1]);
    return;
  }
  if (!signal.Initiate()) {
    fprintf(stderr, "Couldn't initiate %s\n", words[1]);
    return;
  }
  if (exitLight.Lit()) {
    exitLight.Exit();
    return;
  }
  signal.Cancel();
  fprintf(stderr, "Didn't get your exit at %s\n", words[2]);
}
