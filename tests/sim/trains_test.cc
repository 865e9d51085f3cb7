// Trains on the test junction: running, releasing behind, stops, call-on and creation.
#include "tests/sim/fixture.h"

#include <string>

#include <gtest/gtest.h>

using simtest::Relay;
using simtest::Sim;

namespace {

// Runs the simulation for `seconds` in half-second steps.
void RunFor(Sim &t, double seconds) {
  for (double done = 0; done < seconds; done += 0.5) t.s->Advance(0.5);
}

int NewTrain(Sim &t, int track, double speed = 10, bool autopilot = true) {
  int n = 0;
  std::string err;
  EXPECT_TRUE(
      t.s->trains().Create(t.Tr(track), 0, speed, autopilot, sim::PanelState::kRest, &n, &err))
      << err;
  return n;
}

TEST(Trains, RunThroughRouteReleasingBehindAndWaitAtSignal) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  int n = NewTrain(t, 101);
  EXPECT_TRUE(t.il().sections()[t.Tr(101)].Occupied());
  RunFor(t, 45);  // past signal 12 at 40 s: 5 s into 102
  EXPECT_TRUE(t.il().sections()[t.Tr(102)].Occupied());
  EXPECT_FALSE(t.il().sections()[t.Tr(101)].Occupied());
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  EXPECT_TRUE(t.il().switches()[t.Sw(3)].lockedBy != sim::kNone);
  RunFor(t, 155);  // 200 s: the tail has left 102
  EXPECT_FALSE(t.il().sections()[t.Tr(102)].Occupied());
  EXPECT_EQ(t.il().sections()[t.Tr(102)].setRoute, sim::kNone);
  EXPECT_EQ(t.il().switches()[t.Sw(3)].lockedBy, sim::kNone);
  EXPECT_NE(t.il().sections()[t.Tr(103)].setRoute, sim::kNone);
  RunFor(t, 260);  // 460 s: standing at signal 16, which is at stop
  const sim::Train *tr = t.s->trains().Find(n);
  ASSERT_NE(tr, nullptr);
  EXPECT_TRUE(tr->waiting);
  EXPECT_EQ(tr->occupies.front(), t.Tr(103));
  EXPECT_TRUE(t.il().Initiated(t.Sig(12)));
  ASSERT_TRUE(t.Route(16, 18));
  RunFor(t, 6);  // it goes on: 60 m into 104, clear of 103 once 50 m in
  EXPECT_FALSE(tr->waiting);
  EXPECT_EQ(tr->occupies.front(), t.Tr(104));
  EXPECT_FALSE(t.il().sections()[t.Tr(103)].Occupied());
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));  // the whole route released behind it
  EXPECT_FALSE(t.il().Lit(t.Ex(14)));
  RunFor(t, 100);  // to the end of the line in 105
  EXPECT_TRUE(tr->atBuffer);
  EXPECT_EQ(t.il().sections()[t.Tr(104)].setRoute, sim::kNone);
  EXPECT_TRUE(t.il().Initiated(t.Sig(16)));  // 105 still holds the train
  EXPECT_TRUE(t.s->trains().Kill(n));
  EXPECT_FALSE(t.il().Initiated(t.Sig(16)));  // gone: the last section released
}

TEST(Trains, FleetedSignalClearsAgainBehindEachTrain) {
  Sim t;
  t.il().Fleet(t.Sig(12));
  EXPECT_TRUE(t.il().Lit(t.Ex(14)));  // fleeting initiates
  std::string err;
  ASSERT_TRUE(t.il().Exit(t.Ex(14), &err));
  ASSERT_TRUE(t.Route(16, 24));
  NewTrain(t, 101);
  RunFor(t, 45);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  RunFor(t, 400);  // through 102 and 103 into 104
  EXPECT_FALSE(t.il().sections()[t.Tr(103)].Occupied());
  EXPECT_NE(t.il().sections()[t.Tr(102)].setRoute, sim::kNone);  // fleeted: stays set
  EXPECT_TRUE(t.il().Proceed(t.Sig(12)));
  EXPECT_TRUE(Relay(t, "12FLR"));
  // A second train passes too; after UnFleet the route releases behind the next one.
  NewTrain(t, 101);
  t.il().UnFleet(t.Sig(12));
  RunFor(t, 45);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  RunFor(t, 160);
  EXPECT_EQ(t.il().sections()[t.Tr(102)].setRoute, sim::kNone);
}

TEST(Trains, ManualTrainTripsWhenStopsAreArmed) {
  Sim t;
  int n = NewTrain(t, 101, 10, false);
  RunFor(t, 50);
  const sim::Train *tr = t.s->trains().Find(n);
  EXPECT_TRUE(tr->tripped);
  EXPECT_TRUE(tr->halted);
  EXPECT_EQ(tr->speed, 0);
  EXPECT_EQ(tr->occupies.front(), t.Tr(101));
  // With the stops lowered a manual train passes a signal at stop.
  Sim u;
  ASSERT_TRUE(u.s->ShowStops("NEVER"));
  int m = NewTrain(u, 101, 10, false);
  RunFor(u, 45);
  EXPECT_EQ(u.s->trains().Find(m)->occupies.front(), u.Tr(102));
  EXPECT_FALSE(u.s->trains().Find(m)->tripped);
}

TEST(Trains, AutopilotWaitsAndCallOnPassesAtRestrictedSpeed) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  t.il().SetHandOccupied(t.Tr(103), true);
  int n = NewTrain(t, 101);
  RunFor(t, 50);
  const sim::Train *tr = t.s->trains().Find(n);
  EXPECT_TRUE(tr->waiting);
  t.s->trains().AcceptCallOn(n);
  RunFor(t, 2);
  EXPECT_EQ(tr->occupies.front(), t.Tr(102));
  EXPECT_TRUE(tr->restricted);
  EXPECT_NEAR(tr->head, 3 * 2, 0.01);  // at 3 m/s, not 10
}

TEST(Trains, ReverseOnlyWhenStoppedAndKill) {
  Sim t;
  int n = NewTrain(t, 101);
  EXPECT_FALSE(t.s->trains().Reverse(n));
  t.s->trains().Halt(n);
  EXPECT_TRUE(t.s->trains().Reverse(n));
  EXPECT_EQ(t.s->trains().Find(n)->dir, sim::kDown);
  EXPECT_TRUE(t.s->trains().Kill(n));
  EXPECT_FALSE(t.il().sections()[t.Tr(101)].Occupied());
  EXPECT_EQ(t.s->trains().Find(n), nullptr);
}

TEST(Trains, CreationRefusesOccupiedTrackAndTakenNumber) {
  Sim t;
  int n = 0;
  std::string err;
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 7, 10, true, sim::PanelState::kMin, &n, &err));
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(t.s->trains().Create(t.Tr(101), 0, 10, true, sim::PanelState::kMin, &n, &err));
  EXPECT_EQ(err, "Track 101 is occupied; a train needs a clear track");
  EXPECT_FALSE(t.s->trains().Create(t.Tr(202), 7, 10, true, sim::PanelState::kMin, &n, &err));
  EXPECT_EQ(err, "Train 7 already exists");
}

}  // namespace
