// FAIL and REPAIR: a track circuit, the detection of a switch's points or a signal's lamp
// fails, or is repaired; REPAIR ALL repairs every failure.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "ole/front/help.h"
#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

namespace {

// Attaches the element the number word names and calls its Fail or Repair.
template <class Item>
CommandOutcome OnElement(OleApp &app, const char *word, bool fail) {
  Item item(app);
  if (!item.Attach(word)) return AttachFailure(item);
  return CallOutcome(fail ? item.Fail() : item.Repair());
}

struct Part {
  const char *word;     // after the verb
  const char *missing;  // printf format: %s is the verb
  CommandOutcome (*call)(OleApp &app, const char *word, bool fail);
};

const Part kParts[] = {
    {"TRACK", "Expected track sec # after %s TRACK missing.\n", OnElement<OleTrack>},
    {"POINTS", "Expected switch # after %s POINTS missing.\n", OnElement<OleSwitch>},
    {"LAMP", "Expected signal # after %s LAMP missing.\n", OnElement<OleSignal>},
};

// The forms follow the error, as the summary follows an unknown verb's.
CommandOutcome Refuse() {
  PrintFailureHelp();
  return CommandOutcome::kRefused;
}

CommandOutcome OnPart(OleApp &app, int count, const char *const *words, bool fail) {
  const char *verb = fail ? "FAIL" : "REPAIR";
  const char *choices = fail ? "TRACK, POINTS or LAMP" : "TRACK, POINTS, LAMP or ALL";
  if (count < 2) {
    fputs(fail ? "Expected TRACK, POINTS or LAMP and a number after FAIL missing.\n"
               : "Expected TRACK, POINTS or LAMP and a number, or ALL, after REPAIR missing.\n",
          ErrorStream());
    return Refuse();
  }
  for (const Part &part : kParts) {
    if (!AsciiEqualNoCase(words[1], part.word)) continue;
    if (count < 3) {
      fprintf(ErrorStream(), part.missing, verb);
      return Refuse();
    }
    return part.call(app, words[2], fail);
  }
  fprintf(ErrorStream(), "%s element must be %s, not \"%s\"\n", verb, choices, words[1]);
  return Refuse();
}

}  // namespace

CommandOutcome FailCommand(OleApp &app, int count, const char *const *words) {
  return OnPart(app, count, words, true);
}

CommandOutcome RepairCommand(OleApp &app, int count, const char *const *words) {
  if (count >= 2 && AsciiEqualNoCase(words[1], "all")) return CallOutcome(app.RepairAll());
  return OnPart(app, count, words, false);
}
