// SWITCH: throw a switch normal or reverse, optionally holding its key; SWITCH NALL.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

CommandOutcome SwitchCommand(OleApp &app, int count, const char *const *words) {
  // Recognized only as the sole argument; with more words, words[1] is taken as the switch.
  if (count == 2 && AsciiEqualNoCase(words[1], "nall")) return CallOutcome(app.NormalAllSwitches());
  if (count < 3) {
    fputs("Expected # and position for SWITCH missing.\n", ErrorStream());
    return CommandOutcome::kRefused;
  }
  bool reverse = AsciiEqualNoCase(words[2], "r");
  // Past this test, reverse being false can only mean "n".
  if (!reverse && !AsciiEqualNoCase(words[2], "n")) {
    fprintf(ErrorStream(), "SWITCH Position must be N or R, not \"%s\"\n", words[2]);
    return CommandOutcome::kRefused;
  }
  if (count >= 4 && !AsciiEqualNoCase(words[3], "hold")) {
    fputs("SWITCH optional arg must be \"hold\".\n", ErrorStream());
    return CommandOutcome::kRefused;
  }
  OleSwitch sw(app);
  if (!sw.Attach(words[1])) return AttachFailure(sw);
  // A fourth word was already checked to be "hold", so the count alone decides: "SWITCH 5 R HOLD"
  // calls Throw(true, true).
  return CallOutcome(sw.Throw(reverse, count >= 4));
}
