// The signal, exit, track, switch and route commands against the simulator running
// examples/junction.lay, watched through its relays and aspects. The clock is frozen.
#include "tests/argument_errors.h"
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::Refused;
using e2e::Result;
using e2e::World;

// A world with the junction loaded.
class Interlocking : public ::testing::Test {
 protected:
  void SetUp() override { Quiet({"load", e2e::JunctionLayout()}); }

  // Runs qelco and expects no output at all and status 0.
  void Quiet(const std::vector<std::string> &args) { e2e::ExpectQuiet(w, args); }

  // Expects exactly this standard error, no standard output and status 0.
  void Err(const std::vector<std::string> &args, const std::string &err) {
    e2e::ExpectRun(w, args, "", err);
  }

  // Every term holds (VERIFY prints nothing).
  void Holds(std::vector<std::string> terms) {
    terms.insert(terms.begin(), "verify");
    Result r = w.Qelco(terms);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }

  std::string Aspect(const std::string &signal) {
    Result r = w.Qelco({"aspect", signal});
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  World w;
};

TEST_F(Interlocking, RouteSetsRelaysAndAspectThenCancelReleasesIt) {
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is STOP\n");
  Holds({"!12HR", "!12INR", "!12RSR", "!14NXR", "!14ESR", "3NWK", "!3LK", "!102RR", "!103RR"});

  Quiet({"route", "12", "14"});
  Holds({"12HR", "!12DR", "12INR", "12RSR", "14NXR", "14ESR", "3NWK", "3LK", "102RR", "103RR",
         "!20NXR", "!201RR"});
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is APPROACH\n");

  // The signal ahead clears: this one shows CLEAR.
  Quiet({"r", "16", "18"});
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is CLEAR\n");
  EXPECT_EQ(Aspect("16"), "Aspect of 16 is APPROACH\n");
  Holds({"12DR", "16HR", "5LK", "104RR", "105RR", "18ESR"});

  Quiet({"cancel", "12"});
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is STOP\n");
  Holds({"!12HR", "!12INR", "!12RSR", "!14NXR", "!3LK", "!102RR", "!103RR", "16RSR"});

  // Cancel all, in both spellings.
  Quiet({"c", "A"});
  Holds({"!16RSR", "!5LK", "!18NXR"});
  Quiet({"route", "12", "14"});
  Quiet({"CANCEL", "all"});
  Holds({"!12RSR"});
}

TEST_F(Interlocking, InitiateLightsExitsAndExitSetsTheRoute) {
  Quiet({"i", "12"});
  Holds({"12INR", "14NXR", "20NXR", "!12RSR"});
  Quiet({"x", "20"});
  Holds({"12RSR", "20ESR", "!14NXR", "3RWK", "3LK", "201RR", "202RR", "!103RR"});
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is APPROACH\n");

  // An exit that is not lit is not pressed.
  Err({"exit", "24"}, "Exit 24 is not lit, can't punch it.\n");
  Holds({"!24NXR", "!24ESR"});
}

TEST_F(Interlocking, RouteRefusals) {
  Quiet({"route", "12", "14"});
  // Already initiated: that message and nothing else.
  Err({"route", "12", "14"}, "Signal 12 already initiated. Cancel first\n");
  Err({"route", "12", "20"}, "Signal 12 already initiated. Cancel first\n");
  Holds({"12RSR", "14ESR", "!20NXR"});

  // An exit the signal has no route to: the signal is cancelled again.
  Quiet({"cancel", "12"});
  Err({"route", "12", "24"}, "Didn't get your exit at 24\n");
  Holds({"!12INR", "!14NXR", "!20NXR", "!24NXR"});

  // A signal that can light no exit.
  Quiet({"route", "22", "18"});
  Err({"route", "16", "18"}, "Couldn't initiate 16\n");
  Err({"initiate", "16"}, "Couldn't initiate 16\n");
  Holds({"!16INR", "22RSR", "5RWK", "5LK"});
}

TEST_F(Interlocking, FleetingKeepsTheSignalFleetedUntilUnfleetOrCancel) {
  // Fleet on a signal without a route initiates it.
  Quiet({"fleet", "12"});
  Holds({"12FLR", "12INR", "14NXR", "20NXR", "!12RSR"});
  Quiet({"exit", "14"});
  Holds({"12FLR", "12RSR", "12HR"});
  Quiet({"unfleet", "12"});
  Holds({"!12FLR", "12RSR", "12HR"});
  Quiet({"fleet", "12"});
  Holds({"12FLR", "12RSR"});
  Quiet({"cancel", "12"});
  Holds({"!12FLR", "!12RSR", "!12INR"});
}

// A switch held reverse by its key keeps a route that needs it normal from being set.
TEST_F(Interlocking, SwitchHeldReverseRefusesARouteNeedingItNormal) {
  Quiet({"switch", "3", "R", "hold"});
  Holds({"3RWK", "!3NWK", "3HK", "!3LK"});
  Err({"route", "12", "14"}, "Didn't get your exit at 14\n");
  Holds({"!12INR", "!12RSR", "3RWK"});
  Quiet({"initiate", "12"});
  Holds({"20NXR", "!14NXR"});
  Quiet({"cancel", "12"});

  // Thrown normal without hold, the key is released and the route can be set.
  Quiet({"sw", "3", "n"});
  Holds({"3NWK", "!3HK"});
  Quiet({"route", "12", "14"});
  Holds({"12RSR", "3LK"});
  // Locked by the route, the switch refuses to move.
  Err({"w", "3", "r"}, Refused("Switch 3 is locked in route 12-14"));
  Holds({"3NWK"});
}

TEST_F(Interlocking, NormalAllSwitches) {
  Quiet({"switch", "3", "r", "hold"});
  Quiet({"switch", "5", "r"});
  Holds({"3RWK", "5RWK", "3HK"});
  Quiet({"switch", "NALL"});
  Holds({"3NWK", "5NWK", "!3HK"});
  // A switch locked in a route stays as it is.
  Quiet({"route", "22", "24"});
  Quiet({"switch", "nall"});
  Holds({"5RWK", "5LK"});
}

TEST_F(Interlocking, OccupyingASectionUnderASetRoute) {
  Quiet({"route", "12", "14"});
  Quiet({"occupy", "103"});
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is CALL-ON\n");
  Holds({"!103TR", "12COR", "!12HR", "12RSR", "103RR"});
  Quiet({"v", "103"});
  EXPECT_EQ(Aspect("12"), "Aspect of 12 is APPROACH\n");
  Holds({"103TR", "!12COR", "12HR"});

  // An occupied section keeps a route over it from lighting its exit.
  Quiet({"cancel", "12"});
  Quiet({"o", "102"});
  Err({"route", "12", "14"}, "Couldn't initiate 12\n");
  Err({"switch", "3", "r"}, Refused("Switch 3 cannot move: track 102 is occupied"));
  Quiet({"vacate", "102"});
  Quiet({"route", "12", "14"});
}

TEST_F(Interlocking, FullSignalDisplay) {
  Quiet({"fsd", "12"});
  Quiet({"FSD", "12", "HIDE"});
  Err({"fsd", "12", "show"}, "Optional arg to FSD must be \"hide\", not show\n");
  Err({"fsd", "99", "show"}, "Optional arg to FSD must be \"hide\", not show\n");
}

// An element number the layout lacks: the simulator's error, then nothing more.
TEST_F(Interlocking, ElementTheLayoutLacks) {
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"aspect", "99"}, "No signal 99 in the loaded interlocking"},
      {{"initiate", "99"}, "No signal 99 in the loaded interlocking"},
      {{"cancel", "13"}, "No signal 13 in the loaded interlocking"},
      {{"fleet", "99"}, "No signal 99 in the loaded interlocking"},
      {{"unfleet", "99"}, "No signal 99 in the loaded interlocking"},
      {{"fsd", "99", "hide"}, "No signal 99 in the loaded interlocking"},
      {{"exit", "98"}, "No exit light 98 in the loaded interlocking"},
      {{"occupy", "999"}, "No track 999 in the loaded interlocking"},
      {{"vacate", "0"}, "No track 0 in the loaded interlocking"},
      {{"vacate", "abc"}, "No track 0 in the loaded interlocking"},
      {{"switch", "9", "r"}, "No switch 9 in the loaded interlocking"},
      {{"route", "99", "14"}, "No signal 99 in the loaded interlocking"},
      {{"route", "12", "98"}, "No exit light 98 in the loaded interlocking"},
  };
  for (const auto &c : cases) Err(c.args, Refused(c.text));
  // The failed ROUTE did not initiate its signal.
  Holds({"!12INR", "!14NXR"});
}

// Refused before any call, the same table the unit test of the commands runs: each message
// quotes the word as typed.
TEST_F(Interlocking, ArgumentErrors) {
  for (const argument_errors::Case &c : argument_errors::Cases()) {
    SCOPED_TRACE(argument_errors::Label(c));
    Err(c.words, c.err);
  }
  // None of them touched the interlocking.
  Holds({"!12INR", "3NWK", "5NWK", "!14NXR"});
}

// Words beyond those a command uses are ignored; numbers follow the atoi rule.
TEST_F(Interlocking, ExtraWordsAndNumberForms) {
  Quiet({"initiate", "12abc", "extra"});
  Holds({"12INR"});
  Quiet({"exit", "14", "now"});
  Holds({"12RSR"});
  Quiet({"switch", "5", "r", "hold", "more"});
  Holds({"5RWK", "5HK"});
}

}  // namespace
