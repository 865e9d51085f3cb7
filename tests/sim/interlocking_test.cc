// Routes on the test junction: setting, refusals, locking and release, driven step by step.
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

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

}  // namespace
