// Routes on the test junction: setting, refusals, locking and release, driven step by step.
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using simtest::Relay;
using simtest::Sim;

namespace {

TEST(Routes, InitiateLightsEveryRouteThatCanSet) {
  Sim t;
  EXPECT_TRUE(t.il().Initiate(t.Sig(12)));
  EXPECT_TRUE(t.il().Initiated(t.Sig(12)));
  EXPECT_TRUE(t.il().Lit(t.Ex(14)));
  EXPECT_TRUE(t.il().Lit(t.Ex(20)));
  EXPECT_FALSE(t.il().Lit(t.Ex(18)));
  std::string err;
  ASSERT_TRUE(t.il().Exit(t.Ex(14), &err)) << err;
  // The route is set: its switch thrown and locked, its sections routed, the other exit dark.
  EXPECT_TRUE(t.il().Lit(t.Ex(14)));
  EXPECT_FALSE(t.il().Lit(t.Ex(20)));
  EXPECT_TRUE(t.il().switches()[t.Sw(3)].lockedBy != sim::kNone);
  EXPECT_NE(t.il().sections()[t.Tr(102)].setRoute, sim::kNone);
  EXPECT_NE(t.il().sections()[t.Tr(103)].setRoute, sim::kNone);
  EXPECT_EQ(t.il().sections()[t.Tr(201)].setRoute, sim::kNone);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");  // signal 16 ahead is at stop
  ASSERT_TRUE(t.Route(16, 18));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
  EXPECT_STREQ(t.il().Aspect(t.Sig(16)), "APPROACH");  // no signal beyond exit 18
  EXPECT_STREQ(t.il().Aspect(t.Sig(22)), "STOP");
}

TEST(Routes, ReversedRouteThrowsTheSwitch) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 20));
  EXPECT_TRUE(t.il().switches()[t.Sw(3)].reverse);
  EXPECT_EQ(t.il().Next(t.Tr(102), sim::kUp), t.Tr(201));
}

TEST(Routes, RefusalsLeaveOnlyTheRoutesThatCanSet) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    bool lit14, lit20;
  } cases[] = {
      {"switch held reverse",
       [](Sim &t) {
         std::string err;
         ASSERT_TRUE(t.il().Throw(t.Sw(3), true, true, &err));
       },
       false, true},
      {"branch occupied", [](Sim &t) { t.il().SetHandOccupied(t.Tr(201), true); }, true, false},
      {"points occupied while reverse",
       [](Sim &t) {
         std::string err;
         ASSERT_TRUE(t.il().Throw(t.Sw(3), true, false, &err));
         t.il().SetHandOccupied(t.Tr(102), true);
       },
       false, false},
      {"both routes blocked",
       [](Sim &t) {
         t.il().SetHandOccupied(t.Tr(103), true);
         t.il().SetHandOccupied(t.Tr(202), true);
       },
       false, false},
  };
  for (const Case &c : cases) {
    Sim t;
    c.setUp(t);
    EXPECT_EQ(t.il().Initiate(t.Sig(12)), c.lit14 || c.lit20) << c.what;
    EXPECT_EQ(t.il().Lit(t.Ex(14)), c.lit14) << c.what;
    EXPECT_EQ(t.il().Lit(t.Ex(20)), c.lit20) << c.what;
    EXPECT_EQ(t.il().Initiated(t.Sig(12)), c.lit14 || c.lit20) << c.what;
  }
}

TEST(Routes, ConflictingRouteCannotSet) {
  Sim t;
  ASSERT_TRUE(t.Route(22, 18));
  EXPECT_FALSE(t.il().Initiate(t.Sig(16)));
  EXPECT_FALSE(t.il().Initiated(t.Sig(16)));
  EXPECT_TRUE(t.il().switches()[t.Sw(5)].reverse);
}

// Switch 1's points lie in track 2. Route 15-6 leaves track 2 over them (1N) and route 13-4
// comes into track 2 over them (1N): they share no track and need the switch alike, so both
// set, head on. 15-8 and 17-4 do the same with the switch reverse, which takes 3 s to move.
const char kSharedSwitch[] = R"(section 1 200
section 2 100
section 3 300
section 4 300
link 1 2
switch 1 at 2 up normal 3 reverse 4 time 3
signal 15 at 2 up
signal 13 at 3 down
signal 17 at 4 down
exit 2 at 2 down
exit 6 at 3 up
exit 8 at 4 up
route 15 6 via 3 switches 1N
route 15 8 via 4 switches 1R
route 13 2 via 2 switches 1N
route 17 2 via 2 switches 1R
)";

// The points stay locked until the last route that locks them is released.
TEST(Routes, ASwitchLockedByTwoRoutesStaysLockedUntilBothRelease) {
  Sim t(kSharedSwitch);
  ASSERT_TRUE(t.Route(15, 6));
  ASSERT_TRUE(t.Route(13, 2));
  t.il().Cancel(t.Sig(13));
  EXPECT_TRUE(Relay(t, "1LK"));
  std::string err;
  EXPECT_FALSE(t.il().Throw(t.Sw(1), true, false, &err));
  EXPECT_EQ(err, "Switch 1 is locked in route 15-6");
  EXPECT_TRUE(Relay(t, "15HR"));
  t.il().Cancel(t.Sig(15));
  EXPECT_FALSE(Relay(t, "1LK"));
  EXPECT_TRUE(t.il().Throw(t.Sw(1), true, false, &err)) << err;
}

// An exit lit by two signals sets the route of the latest to light it.
TEST(Routes, AnExitLitTwiceSetsTheLatestSignalsRoute) {
  for (int latest : {17, 13}) {
    Sim t(kSharedSwitch);
    int first = latest == 17 ? 13 : 17;
    ASSERT_TRUE(t.il().Initiate(t.Sig(first)));
    ASSERT_TRUE(t.il().Initiate(t.Sig(latest)));
    std::string err;
    ASSERT_TRUE(t.il().Exit(t.Ex(2), &err)) << err;
    EXPECT_NE(t.il().signals()[t.Sig(latest)].route, sim::kNone) << latest;
    EXPECT_EQ(t.il().signals()[t.Sig(first)].route, sim::kNone) << latest;
    EXPECT_EQ(t.il().switches()[t.Sw(1)].reverse, latest == 17) << latest;
  }
}

// Both routes over moving points are set once the points lie reverse.
TEST(Routes, TwoRoutesOverMovingPointsAreBothSetWhenTheyLie) {
  Sim t(kSharedSwitch);
  ASSERT_TRUE(t.Route(15, 8));
  ASSERT_TRUE(t.Route(17, 2));
  EXPECT_FALSE(Relay(t, "15RSR"));
  EXPECT_FALSE(Relay(t, "17RSR"));
  t.RunFor(3.5);
  EXPECT_TRUE(Relay(t, "15RSR"));
  EXPECT_TRUE(Relay(t, "17RSR"));
  EXPECT_TRUE(Relay(t, "1RWK"));
}

TEST(Routes, ExitRefusesARouteThatNoLongerFits) {
  Sim t;
  ASSERT_TRUE(t.il().Initiate(t.Sig(12)));
  t.il().SetHandOccupied(t.Tr(103), true);
  std::string err;
  EXPECT_FALSE(t.il().Exit(t.Ex(14), &err));
  EXPECT_EQ(err, "Route 12-14 cannot be set now: track 103 is occupied");
  EXPECT_FALSE(t.il().Exit(t.Ex(24), &err));
  EXPECT_EQ(err, "Exit 24 is not lit");
}

TEST(Routes, LockedAndOccupiedSwitchesRefuseToMove) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  std::string err;
  EXPECT_FALSE(t.il().Throw(t.Sw(3), true, false, &err));
  EXPECT_EQ(err, "Switch 3 is locked in route 12-14");
  EXPECT_FALSE(t.il().switches()[t.Sw(3)].reverse);
  t.il().SetHandOccupied(t.Tr(104), true);
  EXPECT_FALSE(t.il().Throw(t.Sw(5), true, false, &err));
  EXPECT_EQ(err, "Switch 5 cannot move: track 104 is occupied");
  EXPECT_TRUE(t.il().Throw(t.Sw(5), false, true, &err));  // already normal: only the key
  EXPECT_TRUE(t.il().switches()[t.Sw(5)].held);
  // Normalising all switches moves neither: points under a train stay reverse.
  t.il().SetHandOccupied(t.Tr(104), false);
  ASSERT_TRUE(t.il().Throw(t.Sw(5), true, false, &err)) << err;
  t.il().SetHandOccupied(t.Tr(104), true);
  t.il().NormalAll();
  EXPECT_TRUE(t.il().switches()[t.Sw(5)].reverse);
  EXPECT_FALSE(t.il().switches()[t.Sw(3)].reverse);
  EXPECT_NE(t.il().switches()[t.Sw(3)].lockedBy, sim::kNone);
}

TEST(Routes, CancelReleasesAtOnce) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  t.il().Cancel(t.Sig(12));
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));
  EXPECT_FALSE(t.il().Lit(t.Ex(14)));
  EXPECT_EQ(t.il().switches()[t.Sw(3)].lockedBy, sim::kNone);
  EXPECT_EQ(t.il().sections()[t.Tr(102)].setRoute, sim::kNone);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  ASSERT_TRUE(t.il().Initiate(t.Sig(12)));
  t.il().CancelAll();
  EXPECT_FALSE(t.il().Lit(t.Ex(14)));
  EXPECT_FALSE(t.il().Lit(t.Ex(20)));
}

TEST(Routes, HandOccupancyShowsCallOnAndDoesNotRelease) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  t.il().SetHandOccupied(t.Tr(103), true);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CALL-ON");
  EXPECT_FALSE(Relay(t, "12HR"));
  EXPECT_TRUE(Relay(t, "12COR"));
  t.il().SetHandOccupied(t.Tr(103), false);
  EXPECT_NE(t.il().sections()[t.Tr(103)].setRoute, sim::kNone);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");
}

// examples/approach.lay: approach locking on signals 12 (approach 101 and 100, 60 s time
// release) and 16, switch 3 taking 4 s and switch 5 6 s to move.
struct Approach : Sim {
  Approach() : Sim(simtest::Example("approach.lay")) {}
  std::string err;
};

TEST(ApproachLocking, CancelWithoutATrainReleasesAtOnce) {
  Approach t;
  ASSERT_TRUE(t.Route(12, 14));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");
  t.il().Cancel(t.Sig(12));
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));
  EXPECT_FALSE(t.il().ApproachLocked(t.Sig(12)));
  EXPECT_TRUE(Relay(t, "12ASR"));
  EXPECT_FALSE(Relay(t, "3LK"));
}

TEST(ApproachLocking, CancelWithATrainApproachingHoldsTheRouteUntilItStopsShort) {
  Approach t;
  ASSERT_TRUE(t.Route(12, 14));
  int n = t.NewTrain(101);
  t.RunFor(10);  // 100 m along 101, 300 m short of signal 12
  t.il().Cancel(t.Sig(12));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  struct Case {
    const char *relay;
    bool picked;
  } held[] = {{"12ASR", false}, {"12HR", false}, {"12RSR", true}, {"12INR", true},
              {"102RR", true},  {"103RR", true}, {"3LK", true},   {"14NXR", true}};
  for (const Case &c : held) EXPECT_EQ(Relay(t, c.relay), c.picked) << c.relay;
  EXPECT_FALSE(t.il().Throw(t.Sw(3), true, false, &t.err));
  EXPECT_EQ(t.err, "Switch 3 is locked in route 12-14");
  t.il().Cancel(t.Sig(12));  // again: no change
  EXPECT_TRUE(t.il().ApproachLocked(t.Sig(12)));
  t.RunFor(29.5);  // still running towards the signal
  EXPECT_TRUE(t.il().ApproachLocked(t.Sig(12)));
  t.RunFor(1);  // at 40 s it stands at signal 12: the route is released
  EXPECT_TRUE(t.TrainNo(n).waiting);
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));
  for (const char *relay : {"102RR", "103RR", "3LK", "14NXR"}) EXPECT_FALSE(Relay(t, relay));
  EXPECT_TRUE(Relay(t, "12ASR"));
}

TEST(ApproachLocking, TimeReleaseFreesTheRouteWhileTheTrainStillRuns) {
  Approach t;
  ASSERT_TRUE(t.Route(12, 14));
  int n = t.NewTrain(100, 5);  // 800 m at 5 m/s: 160 s to the signal
  t.RunFor(10);
  t.il().Cancel(t.Sig(12));
  t.RunFor(59.5);
  EXPECT_TRUE(t.il().ApproachLocked(t.Sig(12)));
  EXPECT_TRUE(Relay(t, "102RR"));
  t.s->Advance(0.5);  // 60 s after the cancel
  EXPECT_FALSE(t.il().ApproachLocked(t.Sig(12)));
  EXPECT_FALSE(Relay(t, "102RR"));
  EXPECT_TRUE(t.TrainNo(n).Moving());
  // Signal 16's time release is the default.
  EXPECT_EQ(t.il().signals()[t.Sig(16)].approachRelease, sim::kDefaultApproachRelease);
}

TEST(ApproachLocking, ATrainStandingOrGoneDoesNotHoldTheRoute) {
  struct Case {
    const char *what;
    std::function<void(Approach &, int train)> before, after;
  } cases[] = {
      {"halted before the cancel", [](Approach &t, int n) { t.s->trains().Halt(n); },
       [](Approach &, int) {}},
      {"halted after the cancel", [](Approach &, int) {},
       [](Approach &t, int n) { t.s->trains().Halt(n); }},
      {"speed 0 after the cancel", [](Approach &, int) {},
       [](Approach &t, int n) { t.s->trains().SetSpeed(n, 0); }},
      {"killed after the cancel", [](Approach &, int) {},
       [](Approach &t, int n) { t.s->trains().Kill(n); }},
      {"turned away from the signal", [](Approach &t, int n) { t.s->trains().Halt(n); },
       [](Approach &t, int n) {
         t.s->trains().Reverse(n);
         t.s->trains().SetSpeed(n, 10);
       }},
  };
  for (const Case &c : cases) {
    Approach t;
    ASSERT_TRUE(t.Route(12, 14));
    int n = t.NewTrain(101);
    t.RunFor(10);
    c.before(t, n);
    t.il().Cancel(t.Sig(12));
    c.after(t, n);
    t.s->Advance(0.5);  // the interlocking looks again at each clock step
    EXPECT_FALSE(t.il().ApproachLocked(t.Sig(12))) << c.what;
    EXPECT_FALSE(t.il().Initiated(t.Sig(12))) << c.what;
  }
}

TEST(ApproachLocking, ATrainPassingTheSignalReleasesSectionByBehindIt) {
  Approach t;
  ASSERT_TRUE(t.s->ShowStops("never"));
  ASSERT_TRUE(t.Route(12, 14));
  t.NewTrain(101, 10, false);
  t.RunFor(10);
  t.il().Cancel(t.Sig(12));
  t.RunFor(35);  // passed signal 12 at stop at 40 s: 50 m into 102
  EXPECT_FALSE(t.il().ApproachLocked(t.Sig(12)));
  EXPECT_TRUE(Relay(t, "12ASR"));
  EXPECT_TRUE(Relay(t, "102RR"));
  t.RunFor(20);  // 65 s: clear of 102, inside 103
  EXPECT_FALSE(Relay(t, "102RR"));
  EXPECT_TRUE(Relay(t, "103RR"));
  t.RunFor(25);  // 90 s: clear of 103
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));
}

// Only a signal that has shown a proceed aspect is approach locked, and only where the layout
// asks for it.
TEST(ApproachLocking, NotWithoutAProceedAspectOrALayoutThatAsks) {
  Approach t;
  ASSERT_TRUE(t.Route(12, 20));  // switch 3 moves for 4 s: signal 12 shows stop meanwhile
  t.NewTrain(101);
  t.RunFor(2);
  t.il().Cancel(t.Sig(12));
  EXPECT_FALSE(t.il().ApproachLocked(t.Sig(12)));
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));

  ASSERT_TRUE(t.Route(22, 18));  // switch 5 moves for 6 s; signal 22 has no approach locking
  t.RunFor(6);
  EXPECT_STREQ(t.il().Aspect(t.Sig(22)), "APPROACH");
  t.NewTrain(203);
  t.RunFor(1);
  t.il().Cancel(t.Sig(22));
  EXPECT_FALSE(t.il().Initiated(t.Sig(22)));

  Sim plain;  // the junction without approach lines: every cancel releases at once
  ASSERT_TRUE(plain.Route(12, 14));
  plain.NewTrain(101);
  plain.RunFor(10);
  plain.il().Cancel(plain.Sig(12));
  EXPECT_FALSE(plain.il().Initiated(plain.Sig(12)));
  EXPECT_TRUE(Relay(plain, "12ASR"));
}

TEST(MovingPoints, RouteIsSetAndSignalClearsOnlyWhenThePointsAreDetected) {
  Approach t;
  ASSERT_TRUE(t.Route(12, 20));  // needs switch 3 reverse: 4 s
  const sim::Switch &w = t.il().switches()[t.Sw(3)];
  EXPECT_TRUE(w.moving);
  struct Case {
    const char *relay;
    bool picked;
  } moving[] = {{"3NWK", false}, {"3RWK", false}, {"3LK", true},   {"12RSR", false},
                {"12INR", true}, {"12HR", false}, {"201RR", true}, {"20NXR", true}};
  t.RunFor(3.5);
  for (const Case &c : moving) EXPECT_EQ(Relay(t, c.relay), c.picked) << c.relay;
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  t.s->Advance(0.5);
  EXPECT_FALSE(w.moving);
  EXPECT_TRUE(Relay(t, "3RWK"));
  EXPECT_FALSE(Relay(t, "3NWK"));
  EXPECT_TRUE(Relay(t, "12RSR"));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");
}

TEST(MovingPoints, AutopilotTrainWaitsAtTheSignalWhileThePointsMove) {
  Approach t;
  int n = t.NewTrain(101);
  t.RunFor(40);  // at signal 12, at stop
  ASSERT_TRUE(t.TrainNo(n).waiting);
  ASSERT_TRUE(t.Route(12, 20));
  t.RunFor(3.5);
  EXPECT_TRUE(t.TrainNo(n).waiting);
  EXPECT_EQ(t.TrainNo(n).occupies.front(), t.Tr(101));
  t.RunFor(1);
  EXPECT_EQ(t.TrainNo(n).occupies.front(), t.Tr(102));
}

TEST(MovingPoints, ThrownByHandTheyReturnOverTheDistanceCovered) {
  Approach t;
  ASSERT_TRUE(t.il().Throw(t.Sw(5), true, false, &t.err));
  EXPECT_FALSE(Relay(t, "5NWK"));
  EXPECT_FALSE(Relay(t, "5RWK"));
  t.RunFor(2);  // a third of the way
  ASSERT_TRUE(t.il().Throw(t.Sw(5), false, false, &t.err));
  t.RunFor(1.5);
  EXPECT_FALSE(Relay(t, "5NWK"));
  t.s->Advance(0.5);  // back after 2 s
  EXPECT_TRUE(Relay(t, "5NWK"));
  // Without an operating time, points move at once (the plain junction).
  Sim plain;
  ASSERT_TRUE(plain.il().Throw(plain.Sw(5), true, false, &t.err));
  EXPECT_TRUE(Relay(plain, "5RWK"));
}

}  // namespace
