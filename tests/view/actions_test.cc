// The page's actions: the automation members a click may call, and what comes back.
#include "sim/view/actions.h"

#include "sim/automation/objects.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Feeds one-line action strings to RunAction against an application object built on a simulated
// interlocking, then checks both the returned result and the state of the model behind it. Each
// test gets a fresh fixture, so a route set in one cannot lock a switch in another. Within a test
// the order of lines matters, since later actions meet the state that earlier ones left.
class ViewActions : public ::testing::Test {
 protected:
  // t_ is declared ahead of app_, so the simulation is already built when NewApplication takes
  // t_.s. Swapping the declarations would read t_ before its construction.
  ViewActions() : app_(sim::NewApplication(t_.s)) {}
  // The reference is given back while the simulation still exists, because members are destroyed
  // only after this body has run.
  ~ViewActions() override { app_->Release(); }
  sim::view::ActionResult Run(const std::string &line) { return sim::view::RunAction(app_, line); }
  simtest::Sim t_;
  IDispatch *app_;
};

TEST_F(ViewActions, ClicksGoThroughTheAutomationMembersAndAreLogged) {
  auto r = Run("Signal 12 Initiate");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.answer);
  EXPECT_TRUE(Run("ExitLight 14 Exit").ok);
  EXPECT_TRUE(simtest::Relay(t_, "12RSR"));
  EXPECT_TRUE(Run("Track 105 Occupied 1").ok);
  EXPECT_TRUE(t_.il().sections()[t_.Tr(105)].handOccupied);
  // The log text expected below shows the arguments at work: the first 1 throws to reverse, the
  // second holds the key.
  EXPECT_TRUE(Run("Switch 5 Throw 1 1").ok);
  EXPECT_TRUE(simtest::Relay(t_, "5HK"));
  EXPECT_TRUE(Run("App Window maximize").ok);
  EXPECT_EQ(t_.s->WindowState(), "maximize");
  EXPECT_TRUE(Run("Signal 16 FullSigWin 1").ok);
  EXPECT_TRUE(t_.il().signals()[t_.Sig(16)].fullWindow);
  const std::vector<std::string> &log = t_.log;
  // An entry must equal the whole line, but it may stand anywhere in the log, so order is not
  // tested.
  for (const char *line : {"exit 14 pressed: route from signal 12 set", "occupy track 105",
                           "switch 5 reverse, key held", "window: maximize"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST_F(ViewActions, TheModelsRefusalsComeBackAsTheirText) {
  ASSERT_TRUE(Run("Signal 12 Initiate").ok);
  ASSERT_TRUE(Run("ExitLight 14 Exit").ok);
  // Switch 3 is refused only because the two actions above set route 12-14 across it.
  auto r = Run("Switch 3 Throw 1 0");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Switch 3 is locked in route 12-14");
  r = Run("Signal 99 Initiate");
  EXPECT_EQ(r.error, "No signal 99 in the loaded interlocking");
  r = Run("Train 7 Halt");
  EXPECT_EQ(r.error, "No train 7 in the simulation");
  r = Run("Train 7 Speed 1e-320");  // a subnormal speed is a speed: the train is what is missing
  EXPECT_EQ(r.error, "No train 7 in the simulation");
  EXPECT_EQ(Run("Signal 16 Initiate").answer, true);
}

// A call refused or answered no carries the simulator's reason; one that did what it was
// asked, or a line refused before any call, carries none (not an older reason either).
TEST_F(ViewActions, RefusalsCarryTheSimulatorsReason) {
  ASSERT_TRUE(Run("Signal 22 Initiate").ok);
  ASSERT_TRUE(Run("ExitLight 24 Exit").ok);
  const struct {
    const char *line;
    bool ok, answer;
    const char *why;
  } kCases[] = {
      {"Signal 16 Initiate", true, false,
       "Signal 16 lit no exit: route 16-24: track 104 is in route 22-24; route 16-18: track 104 "
       "is in route 22-24"},
      {"ExitLight 18 Exit", false, true,
       "Exit 18 is not lit: route 16-18: signal 16 is not initiated; route 22-18: signal 22 has "
       "route 22-24 set"},
      {"Switch 5 Throw 0 0", false, true, "Switch 5 is locked in route 22-24"},
      {"Signal 12 Initiate", true, true, ""},
      {"Signal 12 Bogus", false, true, ""},
  };
  for (const auto &c : kCases) {
    auto r = Run(c.line);
    EXPECT_EQ(r.ok, c.ok) << c.line;
    EXPECT_EQ(r.answer, c.answer) << c.line;
    EXPECT_EQ(r.why, c.why) << c.line;
  }
}

TEST_F(ViewActions, OnlyTheTableOfActionsCanBeCalled) {
  const struct {
    const char *line, *error;
  } cases[] = {
      {"", "malformed action"},
      {"Signal", "malformed action"},
      {"App QUIT", "unknown action"},
      {"App Load /etc/passwd", "unknown action"},
      {"Signal 12 Aspect", "unknown action"},
      {"signal 12 Initiate", "unknown action"},
      {"Signal x Initiate", "malformed element number"},
      {"Signal 0 Initiate", "malformed element number"},
      {"Signal 12 Initiate now", "wrong number of arguments"},
      {"Switch 3 Throw 1", "wrong number of arguments"},
      {"Switch 3 Throw 2 0", "malformed argument"},
      {"Train 1 Speed nan", "malformed argument"},
      {"Train 1 Panel a/b", "malformed argument"},
      {"App Window max imize", "wrong number of arguments"},
  };
  for (const auto &c : cases) {
    auto r = Run(c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.error, c.error) << c.line;
  }
  // "App Window max imize" splits into two arguments and is refused, so the window keeps its
  // initial state.
  EXPECT_EQ(t_.s->WindowState(), "restore");
}

}  // namespace
