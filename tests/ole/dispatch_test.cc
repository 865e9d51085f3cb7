// The verb chain table and the help texts.
#include <set>

#include "ole/front/dispatch.h"
#include "ole/front/help.h"
#include "tests/ole/test_util.h"

namespace {

TEST(VerbChain, OrderAndMinimumWords) {
  struct Row {
    std::vector<std::string> names;
    int minWords;
    CommandHandler handler;
  };
  const std::vector<Row> expected = {
      {{"quit"}, 1, QuitCommand},
      {{"shell"}, 1, ShellCommand},
      {{"load", "l"}, 2, LoadCommand},
      {{"initiate", "i"}, 2, InitiateCommand},
      {{"cancel", "c"}, 2, CancelCommand},
      {{"fleet"}, 2, FleetCommand},
      {{"unfleet"}, 2, UnfleetCommand},
      {{"aspect", "a"}, 2, AspectCommand},
      {{"fsd"}, 2, FsdCommand},
      {{"exit", "x"}, 2, ExitCommand},
      {{"occupy", "o"}, 2, OccupyCommand},
      {{"vacate", "v"}, 2, VacateCommand},
      {{"switch", "w", "sw"}, 2, SwitchCommand},
      {{"route", "r"}, 3, RouteCommand},
      {{"wait"}, 2, WaitCommand},
      {{"file"}, 1, FileCommand},
      {{"train"}, 2, TrainCreateCommand},
      {{"halt"}, 2, HaltCommand},
      {{"kill"}, 2, KillCommand},
      {{"speed"}, 2, SpeedCommand},
      {{"autopilot", "auto"}, 2, AutopilotCommand},
      {{"panel"}, 2, PanelCommand},
      {{"reverse"}, 2, ReverseCommand},
      {{"acceptco"}, 2, AcceptCallOnCommand},
      {{"showstops"}, 2, ShowStopsCommand},
      {{"relay"}, 2, RelayCommand},
      {{"verify"}, 1, VerifyCommand},
      {{"window"}, 2, WindowCommand},
  };
  ASSERT_EQ(kVerbChainSize, (int)expected.size());
  for (int i = 0; i < kVerbChainSize; i++) {
    SCOPED_TRACE(i + 1);
    std::vector<std::string> names;
    for (const char *const *n = kVerbChain[i].names; *n; n++) names.push_back(*n);
    EXPECT_EQ(names, expected[i].names);
    EXPECT_EQ(kVerbChain[i].minWords, expected[i].minWords);
    EXPECT_EQ(kVerbChain[i].handler, expected[i].handler);
    EXPECT_EQ(kVerbChain[i].minWords > 1, kVerbChain[i].missing != nullptr);
  }
}

TEST(VerbChain, EveryNameReachesItsRowInAnyCase) {
  std::set<std::string> seen;
  for (int i = 0; i < kVerbChainSize; i++) {
    for (const char *const *n = kVerbChain[i].names; *n; n++) {
      SCOPED_TRACE(*n);
      EXPECT_TRUE(seen.insert(*n).second) << "name listed twice";
      EXPECT_EQ(FindVerb(*n), &kVerbChain[i]);
      std::string upper = *n;
      for (char &c : upper) c = (char)toupper(c);
      EXPECT_EQ(FindVerb(upper.c_str()), &kVerbChain[i]);
    }
  }
  // "w" belongs to SWITCH, so WAIT has no short form.
  EXPECT_EQ(FindVerb("W")->handler, SwitchCommand);
  for (const char *unknown : {"leave", "say", "waitx", "qu", "", "\xC9XIT"})
    EXPECT_EQ(FindVerb(unknown), nullptr) << unknown;
}

const char kSummary[] =
    "Commands:\n"
    "  (Blank lines and text after ; is ignored (except as part of SAY text))\n"
    "  FILE path              Run commands from \"path\"\n"
    "  QUIT                   Close the QELMA app\n"
    "  LOAD path              Load up an interlocking (or L)\n"
    "  INITIATE nnn           Initiate at signal nnn (or I)\n"
    "  CANCEL nnn             Cancel signal nnn (or C)\n"
    "  CANCEL ALL             Cancel all signals\n"
    "  FLEET nnn              Fleet and try to initiate signal nnn\n"
    "  UNFLEET nnn            Cancel fleeting on signal nnn\n"
    "  ASPECT nnn             Show aspect of signal nnn (or A)\n"
    "  FSD nnn {hide}         Show (hide) full signal disp nnn window\n"
    "  EXIT xxx               Press exit button xxx (or X)\n"
    "  OCCUPY ttt             Occupy track section ttt (or O)\n"
    "  VACATE ttt             Vacate track section ttt (or V)\n"
    "  SWITCH nn P {hold}     P is R or N, hold locks key (SWITCH or W)\n"
    "  SWITCH NALL            Normal all switchs\n"
    "  ROUTE nnn xxx          Line a route from sig nnn to xxx (or R)\n"
    "  RELAY nnNNN            Show the state of given relay or logic point.\n"
    "  VERIFY rly rly !rly... Verify true/false logic terms\n"
    "  WAIT ms                Wait ms milliseconds (useful in files)\n"
    "  WINDOW cmd             maximize, minimize, restore app window\n"
    "  SHOWSTOPS cmd          always, never, tripping\n"
    "  SAY stuff stuff stuff  Print text as QELMA demo legend (not on cmd line)\n"
    "  TRAIN starttrk {SPEED=n.n} {PANEL=MIN/REST/HIDE}{ID=n}\n"
    "                         {CONTROLMODE=AUTO|MANUAL} (dft auto anon)\n"
    " TRAIN-related cmds: HALT n, KILL n, SPEED n ff.ff, PANEL MIN/REST/HIDE,\n"
    "  AUTOPILOT n {off}, ACCEPTCO n, REVERSE n.  (KILL ALL, too).\n";

TEST(Help, CommandSummaryByteForByte) {
  Capture capture;
  PrintCommandHelp();
  Output o = capture.Finish();
  EXPECT_EQ(o.out, kSummary);
  EXPECT_EQ(o.err, "");
}

TEST(Help, UsageByteForByte) {
  Capture capture;
  PrintUsage();
  Output o = capture.Finish();
  EXPECT_EQ(o.out,
            std::string("QELCO command controls QELMA via OLE, starts one if not running.\n"
                        "You must be using OLE-enabled QELMA32, and have issued the command\n"
                        "  qelma32 /register\n"
                        "at some time previously.  Known commands: (case insignificant)\n"
                        "\n"
                        " QELCO SHELL\t\t Enter interactive loop accepting commands\n"
                        " QELCO command args args Execute the command specified\n") +
                kSummary);
}

}  // namespace
