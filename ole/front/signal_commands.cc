// Signal commands: INITIATE, CANCEL (and CANCEL ALL), FLEET, UNFLEET, ASPECT, FSD.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

// Reads words[1] without checking the count, so the caller must supply it. A failed Attach returns
// before anything is initiated.
CommandOutcome InitiateCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  if (signal.Initiate()) return CommandOutcome::kRan;
  fprintf(ErrorStream(), "Couldn't initiate %s\n", words[1]);
  return CommandOutcome::kFailed;
}

CommandOutcome CancelCommand(OleApp &app, int, const char *const *words) {
  // Tested before Attach, so these words in either case are not taken as a signal.
  if (AsciiEqualNoCase(words[1], "all") || AsciiEqualNoCase(words[1], "a"))
    return CallOutcome(app.CancelAllSignals());
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  return CallOutcome(signal.Cancel());
}

CommandOutcome FleetCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  return CallOutcome(signal.Fleet());
}

CommandOutcome UnfleetCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  return CallOutcome(signal.UnFleet());
}

CommandOutcome AspectCommand(OleApp &app, int, const char *const *words) {
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  char aspect[20];
  bool read = signal.Aspect(aspect, sizeof aspect);  // a failed read leaves the text empty
  // Printed even when the read failed, with nothing after "is"; only the returned outcome tells
  // the difference.
  printf("Aspect of %s is %s\n", words[1], aspect);
  return CallOutcome(read);
}

// The optional word is checked before Attach, so a bad one is refused without touching the signal.
CommandOutcome FsdCommand(OleApp &app, int count, const char *const *words) {
  if (count >= 3 && !AsciiEqualNoCase(words[2], "hide")) {
    fprintf(ErrorStream(), "Optional arg to FSD must be \"hide\", not %s\n", words[2]);
    return CommandOutcome::kRefused;
  }
  OleSignal signal(app);
  if (!signal.Attach(words[1])) return AttachFailure(signal);
  // True for the plain form: "FSD 12" has a count of 2, while "FSD 12 hide" has 3 and passes
  // false.
  return CallOutcome(signal.FullSigWin(count == 2));
}
