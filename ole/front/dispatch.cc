#include "ole/front/dispatch.h"

#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

namespace {
// Shared by the rows for an existing train. The %s takes the verb as typed, so "auto" alone is
// reported as "auto", not "autopilot".
const char kTrainNumberMissing[] = "TRAIN ID number missing for \"%s\".\n";
}  // namespace

// Completion compares a slot's kind with this address, not its text, so a slot must name this
// array rather than a literal with the same letters.
const char kRouteExits[] = "route exits";
const char kPath[] = "path";

// Completion offers these beside the chain's verbs. ExecuteCommand does not consult them, so one
// that reaches it goes to UnknownCommand.
const char *const kLoopWords[2] = {"leave", "say"};

const VerbRow kVerbChain[] = {
    {{"quit"}, 1, nullptr, QuitCommand, {}, {{2, "QUIT", "Close the QELMA app"}}},
    {{"shell"}, 1, nullptr, ShellCommand, {}, {}},
    {{"load", "l"},
     2,
     "Expected path after LOAD missing.\n",
     LoadCommand,
     {{1, kOnly, kPath, {}}},
     {{3, "LOAD path", "Load up an interlocking (or L)"}}},
    {{"initiate", "i"},
     2,
     "Expected signal # after INITIATE missing.\n",
     InitiateCommand,
     {{1, kOnly, "Signal", {}}},
     {{4, "INITIATE nnn", "Initiate at signal nnn (or I)"}}},
    {{"cancel", "c"},
     2,
     "Expected signal # after CANCEL missing.\n",
     CancelCommand,
     {{1, kOnly, "Signal", {"ALL"}}},
     {{5, "CANCEL nnn", "Cancel signal nnn (or C)"}, {6, "CANCEL ALL", "Cancel all signals"}}},
    {{"fleet"},
     2,
     "Expected signal # after FLEET missing.\n",
     FleetCommand,
     {{1, kOnly, "Signal", {}}},
     {{7, "FLEET nnn", "Fleet and try to initiate signal nnn"}}},
    {{"unfleet"},
     2,
     "Expected signal # after UNFLEET missing.\n",
     UnfleetCommand,
     {{1, kOnly, "Signal", {}}},
     {{8, "UNFLEET nnn", "Cancel fleeting on signal nnn"}}},
    {{"aspect", "a"},
     2,
     "Expected signal # after ASPECT missing.\n",
     AspectCommand,
     {{1, kOnly, "Signal", {}}},
     {{9, "ASPECT nnn", "Show aspect of signal nnn (or A)"}}},
    {{"fsd"},
     2,
     "Expected signal # after FSD missing.\n",
     FsdCommand,
     {{1, kOnly, "Signal", {}}, {2, kOnly, nullptr, {"HIDE"}}},
     {{10, "FSD nnn {hide}", "Show (hide) full signal disp nnn window"}}},
    {{"exit", "x"},
     2,
     "Expected exit light # after exit missing.\n",
     ExitCommand,
     {{1, kOnly, "ExitLight", {}}},
     {{11, "EXIT xxx", "Press exit button xxx (or X)"}}},
    {{"occupy", "o"},
     2,
     "Expected track sec # after OCCUPY missing.\n",
     OccupyCommand,
     {{1, kOnly, "Track", {}}},
     {{12, "OCCUPY ttt", "Occupy track section ttt (or O)"}}},
    {{"vacate", "v"},
     2,
     "Expected track sec # after VACATE missing.\n",
     VacateCommand,
     {{1, kOnly, "Track", {}}},
     {{13, "VACATE ttt", "Vacate track section ttt (or V)"}}},
    // "switch nall" has 2 words; a throw needs 3, which the handler checks.
    {{"switch", "w", "sw"},
     2,
     "Expected # and position for SWITCH missing.\n",
     SwitchCommand,
     {{1, kOnly, "Switch", {"NALL"}},
      {2, kOnly, nullptr, {"N", "R"}, "NALL"},
      {3, kOnly, nullptr, {"HOLD"}}},
     {{14, "SWITCH nn P {hold}", "P is R or N, hold locks key (SWITCH or W)"},
      {15, "SWITCH NALL", "Normal all switchs"}}},
    {{"route", "r"},
     3,
     "Expected 2 signal #s after ROUTE missing.\n",
     RouteCommand,
     {{1, kOnly, "Signal", {}}, {2, kOnly, kRouteExits, {}}},
     {{16, "ROUTE nnn xxx", "Line a route from sig nnn to xxx (or R)"}}},
    // Failures of the field equipment: the element's kind, then its number.
    // Their handlers tell what is missing, then the forms.
    {{"fail"},
     1,
     nullptr,
     FailCommand,
     {{1, kOnly, nullptr, {"TRACK", "POINTS", "LAMP"}},
      {2, kOnly, "Track", {}, nullptr, "TRACK"},
      {2, kOnly, "Switch", {}, nullptr, "POINTS"},
      {2, kOnly, "Signal", {}, nullptr, "LAMP"}},
     {}},
    {{"repair"},
     1,
     nullptr,
     RepairCommand,
     {{1, kOnly, nullptr, {"TRACK", "POINTS", "LAMP", "ALL"}},
      {2, kOnly, "Track", {}, nullptr, "TRACK"},
      {2, kOnly, "Switch", {}, nullptr, "POINTS"},
      {2, kOnly, "Signal", {}, nullptr, "LAMP"}},
     {}},
    {{"wait"},
     2,
     "Millisecond count after WAIT missing.\n",
     WaitCommand,
     {{2, kOnly, nullptr, {"UNTIL"}}, {3, kAndLater, "Relay", {}}},
     {{19, "WAIT ms", "Wait ms milliseconds (useful in files)"}}},
    // FILE without a path is reported by the script runner.
    {{"file"},
     1,
     nullptr,
     FileCommand,
     {{1, kOnly, kPath, {}}},
     {{1, "FILE path", "Run commands from \"path\""}}},
    {{"train"},
     2,
     "TRAIN start-track arg missing.\n",
     TrainCreateCommand,
     {{1, kOnly, "Track", {}},
      {2, kAndLater, nullptr, {"SPEED=", "PANEL=", "ID=", "CONTROLMODE="}}},
     {{23, "TRAIN starttrk {SPEED=n.n} {PANEL=MIN/REST/HIDE}{ID=n}", ""},
      {24, "", "{CONTROLMODE=AUTO|MANUAL} (dft auto anon)"}}},
    // The verbs on an existing train, one row each.
    {{"halt"}, 2, kTrainNumberMissing, HaltCommand, {{1, kOnly, "Train", {}}}, {}},
    {{"kill"}, 2, kTrainNumberMissing, KillCommand, {{1, kOnly, "Train", {"ALL"}}}, {}},
    {{"speed"}, 2, kTrainNumberMissing, SpeedCommand, {{1, kOnly, "Train", {}}}, {}},
    {{"autopilot", "auto"},
     2,
     kTrainNumberMissing,
     AutopilotCommand,
     {{1, kOnly, "Train", {}}, {2, kOnly, nullptr, {"OFF"}}},
     {}},
    {{"panel"},
     2,
     kTrainNumberMissing,
     PanelCommand,
     {{1, kOnly, "Train", {}}, {2, kOnly, nullptr, {"MIN", "REST", "HIDE"}}},
     {}},
    {{"reverse"}, 2, kTrainNumberMissing, ReverseCommand, {{1, kOnly, "Train", {}}}, {}},
    {{"acceptco"}, 2, kTrainNumberMissing, AcceptCallOnCommand, {{1, kOnly, "Train", {}}}, {}},
    {{"showstops"},
     2,
     "ShowStops policy arg missing.\n",
     ShowStopsCommand,
     {{1, kOnly, nullptr, {"always", "never", "tripping"}}},
     {{21, "SHOWSTOPS cmd", "always, never, tripping"}}},
    {{"relay"},
     2,
     "Relay name after RELAY missing.\n",
     RelayCommand,
     {{1, kOnly, "Relay", {}}},
     {{17, "RELAY nnNNN", "Show the state of given relay or logic point."}}},
    {{"verify"},
     1,
     nullptr,
     VerifyCommand,
     {{1, kAndLater, "Relay", {}}},
     {{18, "VERIFY rly rly !rly...", "Verify true/false logic terms"}}},
    {{"window"},
     2,
     "Window state after APPWINDOW missing.\n",
     WindowCommand,
     {{1, kOnly, nullptr, {"maximize", "minimize", "restore"}}},
     {{20, "WINDOW cmd", "maximize, minimize, restore app window"}}},
    {{"why"}, 1, nullptr, WhyCommand, {}, {}},
};
const int kVerbChainSize = sizeof kVerbChain / sizeof kVerbChain[0];

// SPEED= and ID= have no row, so no values are offered after them. For "PANEL=M" completion builds
// PANEL= with MIN, REST and HIDE, and keeps PANEL=MIN.
const KeywordValues kKeywordValues[] = {
    {"PANEL=", {"MIN", "REST", "HIDE"}},
    {"CONTROLMODE=", {"AUTO", "MANUAL"}},
};
const int kKeywordValuesSize = sizeof kKeywordValues / sizeof kKeywordValues[0];

// Short forms work only when listed: "SW" finds the switch row, "swi" finds none.
const VerbRow *FindVerb(const char *verb) {
  for (const VerbRow &row : kVerbChain)
    for (const char *const *name = row.names; *name; name++)
      if (AsciiEqualNoCase(verb, *name)) return &row;
  return nullptr;
}

// The match is case-sensitive because the keyword comes from a slot of the chain, not from the
// user; both tables must spell it alike.
const KeywordValues *FindKeywordValues(const char *keyword) {
  for (const KeywordValues &row : kKeywordValues)
    if (strcmp(row.keyword, keyword) == 0) return &row;
  return nullptr;
}

CommandOutcome ExecuteCommand(OleApp &app, int count, const char *const *words) {
  const VerbRow *row = FindVerb(words[0]);
  CommandOutcome outcome;
  if (!row) {
    outcome = UnknownCommand(app, count, words);
  } else if (count < row->minWords) {
    fprintf(ErrorStream(), row->missing, words[0]);
    outcome = CommandOutcome::kRefused;
  } else {
    outcome = row->handler(app, count, words);
  }
  // A script or a shell is judged by its own lines, each of which came through here.
  if (!row || (row->handler != FileCommand && row->handler != ShellCommand)) NoteRefusal(outcome);
  return outcome;
}
