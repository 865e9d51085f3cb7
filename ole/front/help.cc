#include "ole/front/help.h"

#include <cstdio>

namespace {

const char *const kBanner[] = {
    "QELCO command controls QELMA via OLE, starts one if not running.\n",
    "You must be using OLE-enabled QELMA32, and have issued the command\n",
    "  qelma32 /register\n",
    "at some time previously.  Known commands: (case insignificant)\n",
    "\n",
    " QELCO SHELL\t\t Enter interactive loop accepting commands\n",
    " QELCO command args args Execute the command specified\n",
};

const char *const kSummaryHead[] = {
    "Commands:\n",
    "  (Blank lines and text after ; is ignored (except as part of SAY text))\n",
};

const char *const kSummaryTail[] = {
    "  TRAIN starttrk {SPEED=n.n} {PANEL=MIN/REST/HIDE}{ID=n}\n",
    "                         {CONTROLMODE=AUTO|MANUAL} (dft auto anon)\n",
    " TRAIN-related cmds: HALT n, KILL n, SPEED n ff.ff, PANEL MIN/REST/HIDE,\n",
    "  AUTOPILOT n {off}, ACCEPTCO n, REVERSE n.  (KILL ALL, too).\n",
};

}  // namespace

const HelpRow kCommandSummary[] = {
    {"FILE path", "Run commands from \"path\""},
    {"QUIT", "Close the QELMA app"},
    {"LOAD path", "Load up an interlocking (or L)"},
    {"INITIATE nnn", "Initiate at signal nnn (or I)"},
    {"CANCEL nnn", "Cancel signal nnn (or C)"},
    {"CANCEL ALL", "Cancel all signals"},
    {"FLEET nnn", "Fleet and try to initiate signal nnn"},
    {"UNFLEET nnn", "Cancel fleeting on signal nnn"},
    {"ASPECT nnn", "Show aspect of signal nnn (or A)"},
    {"FSD nnn {hide}", "Show (hide) full signal disp nnn window"},
    {"EXIT xxx", "Press exit button xxx (or X)"},
    {"OCCUPY ttt", "Occupy track section ttt (or O)"},
    {"VACATE ttt", "Vacate track section ttt (or V)"},
    {"SWITCH nn P {hold}", "P is R or N, hold locks key (SWITCH or W)"},
    {"SWITCH NALL", "Normal all switchs"},
    {"ROUTE nnn xxx", "Line a route from sig nnn to xxx (or R)"},
    {"RELAY nnNNN", "Show the state of given relay or logic point."},
    {"VERIFY rly rly !rly...", "Verify true/false logic terms"},
    {"WAIT ms", "Wait ms milliseconds (useful in files)"},
    {"WINDOW cmd", "maximize, minimize, restore app window"},
    {"SHOWSTOPS cmd", "always, never, tripping"},
    {"SAY stuff stuff stuff", "Print text as QELMA demo legend (not on cmd line)"},
};
const int kCommandSummarySize = sizeof kCommandSummary / sizeof kCommandSummary[0];

const HelpRow kFailureHelp[] = {
    {"FAIL TRACK ttt", "Fail track circuit ttt: it shows occupied"},
    {"FAIL POINTS nn", "Switch nn's points lose their detection"},
    {"FAIL LAMP nnn", "The lamp signal nnn shows goes out"},
    {"REPAIR TRACK ttt", "Repair track circuit ttt"},
    {"REPAIR POINTS nn", "Repair the detection of switch nn"},
    {"REPAIR LAMP nnn", "Relight every lamp of signal nnn"},
    {"REPAIR ALL", "Repair every failure"},
};
const int kFailureHelpSize = sizeof kFailureHelp / sizeof kFailureHelp[0];

void PrintFailureHelp() {
  for (const HelpRow &row : kFailureHelp) printf("  %-23s%s\n", row.form, row.description);
}

void PrintUsage() {
  for (const char *line : kBanner) fputs(line, stdout);
  PrintCommandHelp();
}

void PrintCommandHelp() {
  for (const char *line : kSummaryHead) fputs(line, stdout);
  for (const HelpRow &row : kCommandSummary) printf("  %-23s%s\n", row.form, row.description);
  for (const char *line : kSummaryTail) fputs(line, stdout);
}
