#include "ole/front/dispatch.h"

#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

namespace {
const char kTrainNumberMissing[] = "TRAIN ID number missing for \"%s\".\n";
}  // namespace

const VerbRow kVerbChain[] = {
    {{"quit"}, 1, nullptr, QuitCommand},
    {{"shell"}, 1, nullptr, ShellCommand},
    {{"load", "l"}, 2, "Expected path after LOAD missing.\n", LoadCommand},
    {{"initiate", "i"}, 2, "Expected signal # after INITIATE missing.\n", InitiateCommand},
    {{"cancel", "c"}, 2, "Expected signal # after CANCEL missing.\n", CancelCommand},
    {{"fleet"}, 2, "Expected signal # after FLEET missing.\n", FleetCommand},
    {{"unfleet"}, 2, "Expected signal # after UNFLEET missing.\n", UnfleetCommand},
    {{"aspect", "a"}, 2, "Expected signal # after ASPECT missing.\n", AspectCommand},
    {{"fsd"}, 2, "Expected signal # after FSD missing.\n", FsdCommand},
    {{"exit", "x"}, 2, "Expected exit light # after exit missing.\n", ExitCommand},
    {{"occupy", "o"}, 2, "Expected track sec # after OCCUPY missing.\n", OccupyCommand},
    {{"vacate", "v"}, 2, "Expected track sec # after VACATE missing.\n", VacateCommand},
    // "switch nall" has 2 words; a throw needs 3, which the handler checks.
    {{"switch", "w", "sw"}, 2, "Expected # and position for SWITCH missing.\n", SwitchCommand},
    {{"route", "r"}, 3, "Expected 2 signal #s after ROUTE missing.\n", RouteCommand},
    {{"wait"}, 2, "Millisecond count after WAIT missing.\n", WaitCommand},
    // FILE without a path is reported by the script runner.
    {{"file"}, 1, nullptr, FileCommand},
    {{"train"}, 2, "TRAIN start-track arg missing.\n", TrainCreateCommand},
    // The verbs on an existing train, one row each.
    {{"halt"}, 2, kTrainNumberMissing, HaltCommand},
    {{"kill"}, 2, kTrainNumberMissing, KillCommand},
    {{"speed"}, 2, kTrainNumberMissing, SpeedCommand},
    {{"autopilot", "auto"}, 2, kTrainNumberMissing, AutopilotCommand},
    {{"panel"}, 2, kTrainNumberMissing, PanelCommand},
    {{"reverse"}, 2, kTrainNumberMissing, ReverseCommand},
    {{"acceptco"}, 2, kTrainNumberMissing, AcceptCallOnCommand},
    {{"showstops"}, 2, "ShowStops policy arg missing.\n", ShowStopsCommand},
    {{"relay"}, 2, "Relay name after RELAY missing.\n", RelayCommand},
    {{"verify"}, 1, nullptr, VerifyCommand},
    {{"window"}, 2, "Window state after APPWINDOW missing.\n", WindowCommand},
};
const int kVerbChainSize = sizeof kVerbChain / sizeof kVerbChain[0];

const VerbRow *FindVerb(const char *verb) {
  for (const VerbRow &row : kVerbChain)
    for (const char *const *name = row.names; *name; name++)
      if (AsciiEqualNoCase(verb, *name)) return &row;
  return nullptr;
}

CommandOutcome ExecuteCommand(OleApp &app, int count, const char *const *words) {
  const VerbRow *row = FindVerb(words[0]);
  if (!row) return UnknownCommand(app, count, words);
  if (count < row->minWords) {
    fprintf(ErrorStream(), row->missing, words[0]);
    return CommandOutcome::kRefused;
  }
  return row->handler(app, count, words);
}
