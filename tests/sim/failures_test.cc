// Failures of the field equipment on the test junction: a track circuit, points detection and
// signal lamps, what the interlocking makes of each and what a repair brings back. Expected
// states are the rules of docs/relays.md and docs/layout.md.
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using simtest::Example;
using simtest::Relay;
using simtest::Sim;

namespace {

// Each term is a relay name, "!" before one that must be dropped.
void ExpectRelays(Sim &t, const std::vector<std::string> &terms, const std::string &when) {
  for (const std::string &term : terms) {
    bool want = term[0] != '!';
    EXPECT_EQ(Relay(t, want ? term : term.substr(1)), want) << term << " " << when;
  }
}

TEST(TrackFailure, ShowsOccupiedAndRefusesRoutesOverIt) {
  Sim t;
  EXPECT_TRUE(t.il().FailTrack(t.Tr(103)));
  EXPECT_FALSE(t.il().FailTrack(t.Tr(103)));  // already failed: nothing changes
  ExpectRelays(t, {"!103TR", "102TR"}, "after the failure");
  EXPECT_TRUE(t.il().Initiate(t.Sig(12)));
  EXPECT_FALSE(t.il().Lit(t.Ex(14)));
  EXPECT_TRUE(t.il().Lit(t.Ex(20)));  // the branch does not pass 103
  t.il().Cancel(t.Sig(12));
  // Occupying and vacating by hand leave the failure as it was.
  t.il().SetHandOccupied(t.Tr(103), true);
  t.il().SetHandOccupied(t.Tr(103), false);
  ExpectRelays(t, {"!103TR"}, "after a hand occupation ended");
  EXPECT_TRUE(t.il().RepairTrack(t.Tr(103)));
  EXPECT_FALSE(t.il().RepairTrack(t.Tr(103)));
  ExpectRelays(t, {"103TR"}, "after the repair");
  EXPECT_TRUE(t.Route(12, 14));
}

TEST(TrackFailure, UnderASetRouteGivesNoProceedAspectUntilRepaired) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 18));
  ASSERT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
  t.il().FailTrack(t.Tr(103));
  // An occupied section in the route: at most a call-on; the route keeps its locks.
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CALL-ON");
  ExpectRelays(t, {"!12HR", "!12DR", "12COR", "12RSR", "3LK", "102RR", "103RR", "14ESR"},
               "with 103 failed");
  t.il().RepairTrack(t.Tr(103));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
}

TEST(TrackFailure, StaysOccupiedAfterTheTrainLeavesAndHoldsTheRouteBehindIt) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 18));
  t.NewTrain(101);
  t.RunFor(45);  // the train has passed signal 12 and runs in 102
  ASSERT_FALSE(Relay(t, "101TR") && Relay(t, "102TR"));
  t.il().FailTrack(t.Tr(103));
  t.RunFor(200);  // at the end of the line in 105, long clear of 102, 103 and 104
  ExpectRelays(
      t,
      {"!103TR", "102TR", "104TR", "!102RR", "!3LK", "103RR", "12INR", "14ESR", "!12HR", "!12COR"},
      "after the train left the failed track");
  // Sectional release cannot pass the failed section; repaired, it releases behind the train.
  t.il().RepairTrack(t.Tr(103));
  ExpectRelays(t, {"103TR", "!103RR", "!12INR", "!14ESR"}, "after the repair");
}

TEST(DetectionFailure, DropsBothDetectionRelaysWhereverThePointsLie) {
  for (bool reverse : {false, true}) {
    Sim t;
    std::string err;
    ASSERT_TRUE(t.il().Throw(t.Sw(3), reverse, false, &err)) << err;
    EXPECT_TRUE(t.il().LoseDetection(t.Sw(3)));
    EXPECT_FALSE(t.il().LoseDetection(t.Sw(3)));
    ExpectRelays(t, {"!3NWK", "!3RWK", "!3LK"}, reverse ? "reverse" : "normal");
    // The points still move; they are detected neither way until repaired.
    ASSERT_TRUE(t.il().Throw(t.Sw(3), !reverse, false, &err)) << err;
    ExpectRelays(t, {"!3NWK", "!3RWK"}, "thrown over");
    EXPECT_TRUE(t.il().RepairDetection(t.Sw(3)));
    ExpectRelays(t, {reverse ? "3NWK" : "3RWK", reverse ? "!3RWK" : "!3NWK"}, "repaired");
  }
}

TEST(DetectionFailure, PutsTheSignalToStopAtOnceAndKeepsTheRouteLocked) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 18));
  t.il().LoseDetection(t.Sw(3));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  ExpectRelays(t, {"!12HR", "!12COR", "!12RSR", "3LK", "102RR", "103RR", "14ESR", "12INR"},
               "with 3 undetected");
  std::string err;
  EXPECT_FALSE(t.il().Throw(t.Sw(3), true, false, &err));
  EXPECT_EQ(err, "Switch 3 is locked in route 12-14");
  // The route beyond is not read over switch 3: 16 shows what it did.
  EXPECT_STREQ(t.il().Aspect(t.Sig(16)), "APPROACH");
  t.il().RepairDetection(t.Sw(3));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
  ExpectRelays(t, {"12RSR", "3NWK"}, "repaired");
}

TEST(DetectionFailure, ARouteSetOverUndetectedPointsStaysAtStop) {
  Sim t;
  t.il().LoseDetection(t.Sw(5));
  ASSERT_TRUE(t.Route(16, 18));
  ExpectRelays(t, {"5LK", "!16RSR", "!16HR"}, "set over lost detection");
  ASSERT_TRUE(t.Route(12, 14));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");  // 16 ahead is at stop
  t.il().Cancel(t.Sig(16));
  ExpectRelays(t, {"!5LK", "!16INR"}, "cancelled");
  t.il().RepairDetection(t.Sw(5));
  ASSERT_TRUE(t.Route(16, 18));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
}

// Each lamp failure takes out the lamp of the aspect shown at that moment.
TEST(LampFailure, StepsDownToTheNextMoreRestrictiveAspectItCanLight) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    std::vector<const char *> aspects;  // shown first, then after each failure
  } cases[] = {
      {"at stop", [](Sim &) {}, {"STOP", "DARK"}},
      {"approach", [](Sim &t) { ASSERT_TRUE(t.Route(12, 14)); }, {"APPROACH", "STOP", "DARK"}},
      {"clear",
       [](Sim &t) {
         ASSERT_TRUE(t.Route(12, 14));
         ASSERT_TRUE(t.Route(16, 18));
       },
       {"CLEAR", "APPROACH", "STOP", "DARK"}},
      {"call-on",
       [](Sim &t) {
         ASSERT_TRUE(t.Route(12, 14));
         t.il().SetHandOccupied(t.Tr(103), true);
       },
       {"CALL-ON", "STOP", "DARK"}},
  };
  for (const Case &c : cases) {
    Sim t;
    c.setUp(t);
    EXPECT_STREQ(t.il().Aspect(t.Sig(12)), c.aspects[0]) << c.what;
    for (size_t i = 1; i < c.aspects.size(); i++) {
      EXPECT_TRUE(t.il().FailLamp(t.Sig(12))) << c.what;
      EXPECT_STREQ(t.il().Aspect(t.Sig(12)), c.aspects[i]) << c.what << " failure " << i;
    }
    EXPECT_FALSE(t.il().FailLamp(t.Sig(12))) << c.what << ": dark, no lamp left to fail";
    EXPECT_TRUE(t.il().LampFailed(t.Sig(12)));
    EXPECT_TRUE(t.il().RepairLamps(t.Sig(12)));
    EXPECT_FALSE(t.il().LampFailed(t.Sig(12)));
    EXPECT_STREQ(t.il().Aspect(t.Sig(12)), c.aspects[0]) << c.what << " repaired";
  }
}

TEST(LampFailure, ProceedRelaysFollowWhatIsShown) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 18));
  t.il().FailLamp(t.Sig(16));  // 16's yellow: it shows stop, and 12 in rear is held at stop
  ExpectRelays(t, {"!16HR", "!16DR", "16RSR", "!12HR", "!12DR", "!12COR", "12RSR"},
               "16's yellow out");
  t.il().RepairLamps(t.Sig(16));
  ExpectRelays(t, {"16HR", "12HR", "12DR"}, "repaired");
  t.il().FailLamp(t.Sig(12));  // 12's green: it shows approach, still a proceed aspect
  ExpectRelays(t, {"12HR", "!12DR"}, "12's green out");
}

TEST(LampFailure, HoldsTheSignalInRearAtStopUntilRepaired) {
  Sim t;
  t.il().FailLamp(t.Sig(16));  // the red lamp: 16 is dark
  ASSERT_STREQ(t.il().Aspect(t.Sig(16)), "DARK");
  ASSERT_TRUE(t.Route(12, 14));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  // 16 cleared lights its yellow, but a failed signal ahead still holds 12 at stop.
  ASSERT_TRUE(t.Route(16, 18));
  EXPECT_STREQ(t.il().Aspect(t.Sig(16)), "APPROACH");
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  t.il().SetHandOccupied(t.Tr(103), true);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");  // no call-on either
  t.il().SetHandOccupied(t.Tr(103), false);
  // A train on autopilot waits at the held signal.
  int n = t.NewTrain(101);
  t.RunFor(60);
  EXPECT_TRUE(t.TrainNo(n).waiting);
  EXPECT_EQ(t.TrainNo(n).occupies.front(), t.Tr(101));
  t.il().RepairLamps(t.Sig(16));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
  t.RunFor(5);
  EXPECT_FALSE(t.TrainNo(n).waiting);
}

TEST(LampFailure, ACancelWithATrainApproachingStillApproachLocks) {
  Sim t(Example("approach.lay"));
  ASSERT_TRUE(t.Route(12, 14));
  t.RunFor(5);  // switch 3 needs no move: detected at once
  t.NewTrain(100);
  t.RunFor(5);
  t.il().FailLamp(t.Sig(12));  // approach lamp out: it shows stop to a driver who saw it clear
  ASSERT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  t.il().Cancel(t.Sig(12));
  ExpectRelays(t, {"!12ASR", "12RSR", "3LK"}, "cancelled after the lamp failed");
}

TEST(Failures, RepairAllRepairsEveryKind) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 18));
  t.il().FailTrack(t.Tr(105));
  t.il().LoseDetection(t.Sw(3));
  t.il().FailLamp(t.Sig(22));
  EXPECT_TRUE(t.il().RepairAll());
  EXPECT_FALSE(t.il().RepairAll());
  ExpectRelays(t, {"105TR", "3NWK", "12DR", "16HR"}, "after repairing all");
  EXPECT_STREQ(t.il().Aspect(t.Sig(22)), "STOP");
}

}  // namespace
