#include "ole/front/help.h"

#include "ole/front/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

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

// SAY lines are read by the line loops, not the verb chain (dispatch.h).
const HelpLine kLoopWordHelp[] = {
    {22, "SAY stuff stuff stuff", "Print text as QELMA demo legend (not on cmd line)"},
};

const char *const kSummaryTail[] = {
    " TRAIN-related cmds: HALT n, KILL n, SPEED n ff.ff, PANEL MIN/REST/HIDE,\n",
    "  AUTOPILOT n {off}, ACCEPTCO n, REVERSE n.  (KILL ALL, too).\n",
};

}  // namespace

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
  std::vector<HelpLine> lines(std::begin(kLoopWordHelp), std::end(kLoopWordHelp));
  for (int i = 0; i < kVerbChainSize; i++)
    for (const HelpLine &line : kVerbChain[i].help)
      if (line.place > 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end(),
            [](const HelpLine &a, const HelpLine &b) { return a.place < b.place; });
  for (const char *line : kSummaryHead) fputs(line, stdout);
  for (const HelpLine &line : lines) printf("  %-23s%s\n", line.form, line.description);
  for (const char *line : kSummaryTail) fputs(line, stdout);
}
