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

// A terminus: the up line 1-2 runs into platform 3 or the bay 4 (switch 1, in 2), each ending
// at a buffer; a trailing crossover 6 leads from 2 (switch 5) to the down line 5 (switch 7),
// and route 26-22 along the down line keeps switch 5 normal as its flank point.
const char kTerminus[] = R"(section 1 400
section 2 100
section 3 300
section 4 200
section 5 400
section 6 50
section 8 100
link 1 2
switch 1 at 2 up normal 3 reverse 4
switch 5 at 2 down normal 1 reverse 6
switch 7 at 5 up normal 8 reverse 6
signal 10 at 1 up
signal 20 at 3 down
signal 26 at 8 down
exit 12 at 3 up release 30
exit 14 at 4 up release 30
exit 22 at 5 down
route 10 12 via 2 3 switches 5N 1N
route 10 14 via 2 4 switches 5N 1R
route 20 22 via 2 6 5 switches 1N 5R 7R
route 26 22 via 5 switches 7N flank 5N
)";

// Two lines, A (11-15) and B (21-25), with a ladder of two crossovers: 31 from A to B
// (switches 1 and 3), then 32 from B back to A (switches 5 and 7).
const char kLadder[] = R"(section 11 400
section 12 100
section 13 200
section 14 100
section 15 400
section 21 400
section 22 100
section 23 100
section 24 200
section 25 400
section 31 50
section 32 50
link 11 12
link 21 22
link 14 15
link 24 25
switch 1 at 12 up normal 13 reverse 31
switch 3 at 23 down normal 22 reverse 31
switch 5 at 23 up normal 24 reverse 32
switch 7 at 14 down normal 13 reverse 32
signal 2 at 11 up
signal 4 at 21 up
exit 40 at 15 up
exit 42 at 25 up
route 2 40 via 12 13 14 15 switches 1N 7N
route 2 42 via 12 31 23 24 25 switches 1R 3R 5N
route 4 42 via 22 23 24 25 switches 3N 5N
route 4 40 via 22 23 32 14 15 switches 3N 5R 7R
)";

// A long line with signals 10, 12, 14 and 18 in a row, each route ending at the next signal;
// switch 9 (in 5, to a siding 60) is locked normal by the head-on routes 18-56 and 30-58,
// which share no section.
const char kLongLine[] = R"(section 1 300
section 2 200
section 3 200
section 4 200
section 5 100
section 6 200
section 60 200
link 1 2
link 2 3
link 3 4
link 4 5
switch 9 at 5 up normal 6 reverse 60
signal 10 at 1 up
signal 12 at 3 up
signal 14 at 4 up
signal 18 at 5 up
signal 30 at 6 down
exit 50 at 3 up
exit 52 at 4 up
exit 54 at 5 up
exit 56 at 6 up
exit 58 at 5 down
route 10 50 via 2 3
route 12 52 via 4
route 14 54 via 5
route 18 56 via 6 switches 9N
route 30 58 via 5 switches 9N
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

// Each layout's script as qelco runs it, and its whole transcript: the rules of
// docs/relays.md ("Failures") on shapes other than the junction.
TEST_F(Failures, TheRulesHoldOnATerminusALadderAndALongLine) {
  const struct {
    const char *name, *layout, *script, *out, *err;
  } cases[] = {
      {"terminus", kTerminus,
       // Trailing points under a route, then the same points as another route's flank point.
       "route 10 12\nfail points 5\naspect 10\nverify !5NWK !5RWK 5LK !10RSR !10HR 2RR 3RR 12ESR\n"
       "switch 5 r\nrepair points 5\naspect 10\ncancel 10\n"
       "route 26 22\nfail points 5\naspect 26\nverify 5LK 5FLK !26RSR !26HR 5TR\n"
       "repair all\naspect 26\ncancel 26\n"
       // A failed bay: no route into it; failed points' section: the points cannot move.
       "fail track 4\nroute 10 14\nverify !4TR !10INR !14NXR\nfail track 2\nswitch 1 r\n"
       "repair all\n"
       // The crossover fails under a set route: at most a call-on, every lock kept.
       "route 20 22\nfail track 6\naspect 20\nverify 20COR !20HR 20RSR 6RR 1LK 5LK 7LK 22ESR\n"
       "repair track 6\naspect 20\n",
       "> route 10 12\n> fail points 5\n> aspect 10\nAspect of 10 is STOP\n"
       "> verify !5NWK !5RWK 5LK !10RSR !10HR 2RR 3RR 12ESR\n> switch 5 r\n"
       "> repair points 5\n> aspect 10\nAspect of 10 is APPROACH\n> cancel 10\n"
       "> route 26 22\n> fail points 5\n> aspect 26\nAspect of 26 is STOP\n"
       "> verify 5LK 5FLK !26RSR !26HR 5TR\n> repair all\n> aspect 26\n"
       "Aspect of 26 is APPROACH\n> cancel 26\n"
       "> fail track 4\n> route 10 14\n> verify !4TR !10INR !14NXR\n> fail track 2\n"
       "> switch 1 r\n> repair all\n"
       "> route 20 22\n> fail track 6\n> aspect 20\nAspect of 20 is CALL-ON\n"
       "> verify 20COR !20HR 20RSR 6RR 1LK 5LK 7LK 22ESR\n> repair track 6\n> aspect 20\n"
       "Aspect of 20 is APPROACH\n",
       "QELMA reported an error:\n   Switch 5 is locked in route 10-12\n"
       "Didn't get your exit at 14\n"
       "QELMA reported an error:\n   Switch 1 cannot move: track 2 is occupied\n"},
      {"ladder", kLadder,
       // Parallel routes: lost detection stops only the route over the points.
       "route 2 40\nroute 4 42\nfail points 3\naspect 2\naspect 4\n"
       "verify !3NWK !3RWK 3LK !4RSR 2RSR 2HR 22RR\nfail track 13\naspect 2\n"
       "repair all\naspect 4\ncancel all\n"
       // Points undetected before the route: it sets and locks, and shows stop until repaired.
       "fail points 3\nroute 2 42\naspect 2\nverify 3LK !3NWK !3RWK 31RR 42ESR !2RSR\n"
       "repair points 3\naspect 2\nverify 3RWK 2RSR\n",
       "> route 2 40\n> route 4 42\n> fail points 3\n> aspect 2\nAspect of 2 is APPROACH\n"
       "> aspect 4\nAspect of 4 is STOP\n> verify !3NWK !3RWK 3LK !4RSR 2RSR 2HR 22RR\n"
       "> fail track 13\n> aspect 2\nAspect of 2 is CALL-ON\n> repair all\n> aspect 4\n"
       "Aspect of 4 is APPROACH\n> cancel all\n"
       "> fail points 3\n> route 2 42\n> aspect 2\nAspect of 2 is STOP\n"
       "> verify 3LK !3NWK !3RWK 31RR 42ESR !2RSR\n> repair points 3\n> aspect 2\n"
       "Aspect of 2 is APPROACH\n> verify 3RWK 2RSR\n",
       ""},
      {"long line", kLongLine,
       // A lamp out at the far end: the signal in rear is held at stop, the next one shows
       // APPROACH behind it; a dark signal has nothing more to fail.
       "route 10 50\nroute 12 52\nroute 14 54\nroute 18 56\n"
       "aspect 10\naspect 12\naspect 14\naspect 18\n"
       "fail lamp 18\naspect 18\naspect 14\naspect 12\naspect 10\nverify !14HR !14COR 14RSR\n"
       "fail lamp 18\nfail lamp 18\naspect 18\naspect 14\nrepair lamp 18\naspect 14\naspect 10\n"
       // A failed track in the middle: a call-on there, APPROACH in rear of it.
       "fail track 4\naspect 12\naspect 10\naspect 14\nrepair all\n"
       // Points locked by two head-on routes: both stop, and the one left clears on repair.
       "cancel 14\nroute 30 58\nfail points 9\naspect 18\naspect 30\ncancel 18\n"
       "verify 9LK !30RSR\nrepair points 9\naspect 30\nverify 9NWK 30RSR\n",
       "> route 10 50\n> route 12 52\n> route 14 54\n> route 18 56\n"
       "> aspect 10\nAspect of 10 is CLEAR\n> aspect 12\nAspect of 12 is CLEAR\n"
       "> aspect 14\nAspect of 14 is CLEAR\n> aspect 18\nAspect of 18 is APPROACH\n"
       "> fail lamp 18\n> aspect 18\nAspect of 18 is STOP\n> aspect 14\nAspect of 14 is STOP\n"
       "> aspect 12\nAspect of 12 is APPROACH\n> aspect 10\nAspect of 10 is CLEAR\n"
       "> verify !14HR !14COR 14RSR\n"
       "> fail lamp 18\n> fail lamp 18\n> aspect 18\nAspect of 18 is DARK\n> aspect 14\n"
       "Aspect of 14 is STOP\n> repair lamp 18\n> aspect 14\nAspect of 14 is CLEAR\n"
       "> aspect 10\nAspect of 10 is CLEAR\n"
       "> fail track 4\n> aspect 12\nAspect of 12 is CALL-ON\n> aspect 10\n"
       "Aspect of 10 is APPROACH\n> aspect 14\nAspect of 14 is CLEAR\n> repair all\n"
       "> cancel 14\n> route 30 58\n> fail points 9\n> aspect 18\nAspect of 18 is STOP\n"
       "> aspect 30\nAspect of 30 is STOP\n> cancel 18\n> verify 9LK !30RSR\n"
       "> repair points 9\n> aspect 30\nAspect of 30 is APPROACH\n> verify 9NWK 30RSR\n",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Load(w.WriteFile("shape.lay", c.layout));
    e2e::ExpectRun(w, {"file", w.WriteFile("shape.qel", c.script)}, c.out, c.err);
  }
}

// Trains under qelco-test, whose VERIFY lines fail the scenario when a rule does not hold. On
// the long line a track fails under a passed route: it stays occupied once the train has gone
// and the route stays locked from there until the repair. Into the terminus's bay a track
// fails behind the train: the bay's exit release still frees the whole route, and the failed
// track keeps every route over it from being set until it is repaired.
//
// On examples/approach.lay a lamp out at signal 16 holds 12 at stop with its route set and a
// train approaching: a Cancel then approach locks the route, as the route had cleared 12.
TEST_F(Failures, TrainsMeetFailuresInScenarios) {
  const std::string approach = e2e::ReadText(World::SourceDir() + "/examples/approach.lay");
  const struct {
    const char *name;
    std::string layout;
    const char *scenario;
  } cases[] = {
      {"long line", kLongLine,
       "ROUTE 10 50\nROUTE 12 52\nROUTE 14 54\nROUTE 18 56\nTRAIN 1\n"
       "WAIT 60000 UNTIL !2TR\nFAIL TRACK 3\nVERIFY !3TR 3RR 10INR !10HR\n"
       "WAIT 200000 UNTIL !6TR\nWAIT 60000\nKILL 1\n"
       "VERIFY !3TR 3RR 2TR !2RR 10INR 50ESR 4TR !4RR !12INR !52ESR !14INR 6TR !18INR\n"
       "REPAIR TRACK 3\nVERIFY 3TR !3RR !10INR !50ESR\n"},
      {"terminus", kTerminus,
       "ROUTE 10 14\nTRAIN 1\nWAIT 60000 UNTIL !2TR\nFAIL TRACK 2\nWAIT 60000 UNTIL !4TR\n"
       "VERIFY !2TR 2RR 4RR 10INR 1LK 14ESR\nWAIT 120000 UNTIL !14ESR\n"
       "VERIFY !2RR !4RR !10INR !1LK !2TR !4TR\nINITIATE 10 ; refused: route 10-12: track 2 is "
       "occupied\n"
       "REPAIR TRACK 2\nVERIFY 2TR\nROUTE 10 12\nVERIFY 10HR 2RR 3RR\n"},
      {"approach locking", approach,
       "ROUTE 12 14\nROUTE 16 18\nWAIT 7000\nTRAIN 101\nFAIL LAMP 16\nVERIFY !12HR 12RSR\n"
       "WAIT 5000\nCANCEL 12\nVERIFY !12ASR 12RSR 3LK 102RR\nREPAIR ALL\nVERIFY !12HR !12ASR\n"
       "WAIT 60000 UNTIL 12ASR\nVERIFY !12RSR !3LK\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string layout = w.WriteFile("shape.lay", c.layout);
    std::string scenario = w.WriteFile("shape.qel", "LOAD " + layout + "\n" + c.scenario);
    Result r = w.Run(World::QelcoTestPath(), {scenario}, "", w.home());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 passed, 0 failed\n"), std::string::npos) << r.out;
  }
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
