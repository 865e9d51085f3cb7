// Signal commands: INITIATE, CANCEL (and CANCEL ALL), FLEET, UNFLEET, ASPECT, FSD.
#include <cstdio>

#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "ole/front/words.h"

void InitiateCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (signal.Attach(words[1]) && !signal.Initiate())
    fprintf(stderr, "Couldn't initiate %s\n", words[1]);
}

void CancelCommand(OleApp &app, int, const char *const *words) {
  if (SameWord(words[1], "all") || SameWord(words[1], "a")) {
    app.CancelAllSignals();
    return;
  }
  OleSignal signal(app);
  if (signal.Attach(words[1])) signal.Cancel();
}

void FleetCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (signal.Attach(words[1])) signal.Fleet();
}

void UnfleetCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (signal.Attach(words[1])) signal.UnFleet();
}

void AspectCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return;
  char aspect[20];
  signal.Aspect(aspect, sizeof aspect);  // a failed read leaves the text empty
  printf("Aspect of %s is %s\n", words[1], aspect);
}

void FsdCommand(OleApp &app, int count, const char *const *words) {
  if (count >= 3 && !SameWord(words[2], "hide")) {
    fprintf(stderr, "Optional arg to FSD must be \"hide\", not %s\n", words[2]);
    return;
  }
  OleSignal signal(app);
  if (signal.Attach(words[1])) signal.FullSigWin(count == 2);
}
