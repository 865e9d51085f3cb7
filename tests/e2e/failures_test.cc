// FAIL and REPAIR through qelco against the real simulator: what each failure does to the
// relays and aspects (the rules of docs/relays.md), the refusals word for word, and the help
// a malformed line prints. The clock is frozen.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::Refused;
using e2e::Result;
using e2e::World;

// Three signals in a row on a plain line, each reading to the next: 10 to 12 to 14.
const char kLine[] = R"(section 1 200
section 2 200
section 3 200
section 4 200
link 1 2
link 2 3
link 3 4
signal 10 at 1 up
signal 12 at 2 up
signal 14 at 3 up
exit 40 at 2 up
exit 42 at 3 up
exit 44 at 4 up
route 10 40 via 2
route 12 42 via 3
route 14 44 via 4
)";

const char kForms[] =
    "  FAIL TRACK ttt         Fail track circuit ttt: it shows occupied\n"
    "  FAIL POINTS nn         Switch nn's points lose their detection\n"
    "  FAIL LAMP nnn          The lamp signal nnn shows goes out\n"
    "  REPAIR TRACK ttt       Repair track circuit ttt\n"
    "  REPAIR POINTS nn       Repair the detection of switch nn\n"
    "  REPAIR LAMP nnn        Relight every lamp of signal nnn\n"
    "  REPAIR ALL             Repair every failure\n";

class Failures : public ::testing::Test {
 protected:
  void Load(const std::string &path) { e2e::ExpectQuiet(w, {"load", path}); }
  void Quiet(const std::vector<std::string> &args) { e2e::ExpectQuiet(w, args); }
  void Holds(std::vector<std::string> terms) {
    terms.insert(terms.begin(), "verify");
    e2e::ExpectRun(w, terms, "", "");
  }
  void Aspects(const std::vector<std::pair<std::string, std::string>> &want,
               const std::string &when) {
    for (const auto &a : want) {
      Result r = w.Qelco({"aspect", a.first});
      EXPECT_EQ(r.out, "Aspect of " + a.first + " is " + a.second + "\n") << when;
      EXPECT_EQ(r.err, "") << when;
    }
  }
  World w;
};

TEST_F(Failures, TrackFailureThroughQelco) {
  Load(e2e::JunctionLayout());
  Quiet({"fail", "track", "103"});
  Holds({"!103TR", "102TR"});
  // Initiate lights no exit over the failed track: ROUTE says it did not get the exit.
  e2e::ExpectRun(w, {"route", "12", "14"}, "", "Didn't get your exit at 14\n");
  Holds({"!14NXR", "!12RSR"});
  Quiet({"vacate", "103"});  // a hand vacate does not mend the track circuit
  Holds({"!103TR"});
  Quiet({"REPAIR", "TRACK", "103"});
  Quiet({"route", "12", "14"});
  Quiet({"fail", "track", "103"});
  Aspects({{"12", "CALL-ON"}}, "over the failed track");
  Holds({"!12HR", "12COR", "12RSR", "3LK", "103RR"});
  Quiet({"repair", "track", "103"});
  Aspects({{"12", "APPROACH"}}, "repaired");
}

TEST_F(Failures, PointsFailureThroughQelco) {
  Load(e2e::JunctionLayout());
  Quiet({"route", "12", "14"});
  Quiet({"fail", "points", "3"});
  Aspects({{"12", "STOP"}}, "detection lost");
  Holds({"!3NWK", "!3RWK", "3LK", "!12RSR", "!12HR", "102RR", "14ESR"});
  e2e::ExpectRun(w, {"switch", "3", "r"}, "", Refused("Switch 3 is locked in route 12-14"));
  Quiet({"repair", "points", "3"});
  Aspects({{"12", "APPROACH"}}, "repaired");
  Holds({"3NWK", "12RSR"});
}

TEST_F(Failures, LampFailuresHoldTheSignalsInRear) {
  std::string line = w.WriteFile("line.lay", kLine);
  Load(line);
  Quiet({"route", "10", "40"});
  Quiet({"route", "12", "42"});
  Quiet({"route", "14", "44"});
  Aspects({{"10", "CLEAR"}, {"12", "CLEAR"}, {"14", "APPROACH"}}, "routes set");
  Quiet({"fail", "lamp", "14"});  // its yellow
  Aspects({{"14", "STOP"}, {"12", "STOP"}, {"10", "APPROACH"}}, "14's yellow out");
  Holds({"!12HR", "12RSR", "10HR", "!10DR"});
  Quiet({"repair", "lamp", "14"});
  Aspects({{"10", "CLEAR"}, {"12", "CLEAR"}, {"14", "APPROACH"}}, "repaired");
  Quiet({"fail", "lamp", "12"});  // its green: it still shows a proceed aspect
  Aspects({{"12", "APPROACH"}, {"10", "STOP"}}, "12's green out");
  Quiet({"cancel", "12"});
  Aspects({{"12", "STOP"}}, "12 cancelled");
  Quiet({"fail", "lamp", "12"});  // its red
  Aspects({{"12", "DARK"}, {"10", "STOP"}}, "12's red out");
  Quiet({"fail", "lamp", "12"});  // dark: nothing left to fail
  Quiet({"repair", "all"});
  Aspects({{"12", "STOP"}, {"10", "APPROACH"}}, "all repaired");
}

TEST_F(Failures, ErrorsAndTheForms) {
  Load(e2e::JunctionLayout());
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"fail"}, kForms, "Expected TRACK, POINTS or LAMP and a number after FAIL missing.\n"},
      {{"repair"},
       kForms,
       "Expected TRACK, POINTS or LAMP and a number, or ALL, after REPAIR missing.\n"},
      {{"fail", "bridge", "3"},
       kForms,
       "FAIL element must be TRACK, POINTS or LAMP, not \"bridge\"\n"},
      {{"repair", "all3"},
       kForms,
       "REPAIR element must be TRACK, POINTS, LAMP or ALL, not \"all3\"\n"},
      {{"fail", "track"}, kForms, "Expected track sec # after FAIL TRACK missing.\n"},
      {{"repair", "Points"}, kForms, "Expected switch # after REPAIR POINTS missing.\n"},
      {{"fail", "LAMP"}, kForms, "Expected signal # after FAIL LAMP missing.\n"},
      {{"fail", "track", "999"}, "", Refused("No track 999 in the loaded interlocking")},
      {{"fail", "points", "4"}, "", "Invalid signal # (must be + odd): 4\n"},
      {{"fail", "points", "7"}, "", Refused("No switch 7 in the loaded interlocking")},
      {{"repair", "lamp", "0"}, "", "Invalid signal number (must be positive): 0\n"},
      {{"fail", "lamp", "99"}, "", Refused("No signal 99 in the loaded interlocking")},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    e2e::ExpectRun(w, c.args, c.out, c.err);
  }
}

TEST_F(Failures, BeforeAnyLoadTheyAreRefusedAsEveryLookupIs) {
  for (std::vector<std::string> args : {std::vector<std::string>{"fail", "track", "1"},
                                        {"repair", "points", "3"},
                                        {"fail", "lamp", "12"}})
    e2e::ExpectRun(w, args, "", Refused("No interlocking is loaded"));
  Quiet({"repair", "all"});  // nothing to repair
}

TEST_F(Failures, AScriptFailsAndRepairsAndTheLogTellsEach) {
  Load(e2e::JunctionLayout());
  std::string script = w.WriteFile("f.qel",
                                   "route 12 14\n"
                                   "fail lamp 12\n"
                                   "aspect 12\n"
                                   "fail points 5\n"
                                   "repair all\n"
                                   "aspect 12\n");
  e2e::ExpectRun(w, {"file", script},
                 "> route 12 14\n> fail lamp 12\n> aspect 12\nAspect of 12 is STOP\n"
                 "> fail points 5\n> repair all\n> aspect 12\nAspect of 12 is APPROACH\n",
                 "");
  std::string log = w.ReadLog();
  for (const char *line : {"fail lamp of signal 12: APPROACH lamp out",
                           "fail points 5: detection lost", "repair all: 2 failed"})
    EXPECT_EQ(e2e::Count(log, line), 1u) << line;
}

}  // namespace
