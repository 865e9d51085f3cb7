// The verb chain table.
#include "ole/front/dispatch.h"

#include "tests/ole/test_util.h"

#include <set>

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

}  // namespace
