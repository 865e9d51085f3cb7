// Trains on the test junction: running, releasing behind, stops, call-on and creation.
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Fleeted only once the train has begun to release its route behind it, the route goes on
// being released behind the train: the signal does not clear over what is released already.
TEST(Trains, FleetedLateTheRouteIsReleasedBehindTheTrain) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 24));
  NewTrain(t, 101);
  RunFor(t, 60);  // 102 released behind it, the train in 103
  ASSERT_EQ(t.il().sections()[t.Tr(102)].setRoute, sim::kNone);
  t.il().Fleet(t.Sig(12));
  RunFor(t, 40);  // on into 104, clear of 103
  EXPECT_FALSE(t.il().sections()[t.Tr(103)].Occupied());
  EXPECT_EQ(t.il().sections()[t.Tr(103)].setRoute, sim::kNone);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");
  EXPECT_FALSE(Relay(t, "12HR"));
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

// Speed reads what the train does: 0 standing at a signal, halted or tripped, the call-on
// speed while restricted; at the end of the line the speed it will leave with.
TEST(Trains, SpeedIsTheActualSpeed) {
  Sim t;
  int n = NewTrain(t, 101);
  const sim::Train *tr = t.s->trains().Find(n);
  EXPECT_EQ(tr->ActualSpeed(), 10);
  RunFor(t, 40);  // at signal 12, at stop
  ASSERT_TRUE(tr->waiting);
  EXPECT_EQ(tr->ActualSpeed(), 0);
  ASSERT_TRUE(t.Route(12, 14));
  t.il().SetHandOccupied(t.Tr(103), true);  // CALL-ON
  t.s->trains().AcceptCallOn(n);
  RunFor(t, 1);
  EXPECT_EQ(tr->ActualSpeed(), sim::kCallOnSpeed);
  t.s->trains().Halt(n);
  EXPECT_EQ(tr->ActualSpeed(), 0);
  RunFor(t, 5);
  EXPECT_NEAR(tr->head, 3, 0.01);  // it stood
  // A new speed ends a halt: the train runs at it (restricted still, until the next signal).
  t.s->trains().SetSpeed(n, 2);
  EXPECT_EQ(tr->ActualSpeed(), 2);
  RunFor(t, 1);
  EXPECT_NEAR(tr->head, 5, 0.01);
  // Halted on the call-on and reversed, it leaves the restriction behind with the signal.
  t.s->trains().Halt(n);
  ASSERT_TRUE(t.s->trains().Reverse(n));
  t.s->trains().SetSpeed(n, 10);
  EXPECT_EQ(tr->ActualSpeed(), 10);

  // Tripped: 0, and a new speed takes it past the signal that tripped it.
  Sim u;
  int m = NewTrain(u, 101, 10, false);
  RunFor(u, 45);
  const sim::Train *man = u.s->trains().Find(m);
  ASSERT_TRUE(man->tripped);
  EXPECT_EQ(man->ActualSpeed(), 0);
  u.s->trains().SetSpeed(m, 20);
  EXPECT_EQ(man->ActualSpeed(), 20);
  RunFor(u, 1);
  EXPECT_EQ(man->occupies.front(), u.Tr(102));

  // At the end of the line.
  Sim v;
  ASSERT_TRUE(v.s->ShowStops("never"));
  int b = NewTrain(v, 105, 10, false);
  RunFor(v, 45);
  ASSERT_TRUE(v.s->trains().Find(b)->atBuffer);
  EXPECT_EQ(v.s->trains().Find(b)->ActualSpeed(), 10);
}

// A straight line of `n` sections, each `len` metres long, numbered from 1 upwards.
std::string Line(int n, const char *len) {
  std::string text;
  for (int i = 1; i <= n; i++) text += "section " + std::to_string(i) + " " + len + "\n";
  for (int i = 1; i < n; i++)
    text += "link " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  return text;
}

int Count(const std::vector<std::string> &log, const std::string &line) {
  int n = 0;
  for (const std::string &l : log) n += l == line;
  return n;
}

TEST(Trains, TailFollowsTheHeadOverShortSections) {
  Sim t(Line(200, "1"));
  int n = NewTrain(t, 1);
  RunFor(t, 10);  // 100 m: the head has just entered 101, the tail has just left 50
  const sim::Train *tr = t.s->trains().Find(n);
  EXPECT_EQ(tr->occupies.front(), t.Tr(101));
  EXPECT_EQ(tr->occupies.back(), t.Tr(51));
  EXPECT_EQ(tr->occupies.size(), 51u);
  EXPECT_FALSE(t.il().sections()[t.Tr(50)].Occupied());
  EXPECT_TRUE(t.il().sections()[t.Tr(51)].Occupied());
  // Turned round, the old tail is the head: 50 m of train in 51 .. 101, heading down.
  t.s->trains().Halt(n);
  ASSERT_TRUE(t.s->trains().Reverse(n));
  EXPECT_EQ(tr->occupies.front(), t.Tr(51));
  EXPECT_EQ(tr->occupies.size(), 50u);  // none of it left in 101
  t.s->trains().SetSpeed(n, 10);
  RunFor(t, 1);
  EXPECT_EQ(tr->occupies.front(), t.Tr(40));
  EXPECT_FALSE(t.il().sections()[t.Tr(91)].Occupied());
  EXPECT_TRUE(t.il().sections()[t.Tr(90)].Occupied());
}

TEST(Trains, TrainLongerThanARingOccupiesItAllUntilKilled) {
  Sim t("section 1 1\nsection 2 1\nlink 1 2\nlink 2 1\n");
  int n = NewTrain(t, 1, 1000, false);
  t.s->Advance(1);  // a thousand sections in one step
  EXPECT_TRUE(t.il().sections()[t.Tr(1)].Occupied());
  EXPECT_TRUE(t.il().sections()[t.Tr(2)].Occupied());
  EXPECT_EQ(t.s->trains().Find(n)->occupies.size(), 51u);
  EXPECT_TRUE(t.s->trains().Kill(n));
  EXPECT_FALSE(t.il().sections()[t.Tr(1)].Occupied());
  EXPECT_FALSE(t.il().sections()[t.Tr(2)].Occupied());
}

// A manual train circling a ring past signals at stop logs each once, until it is given an
// order; a train passing one at stop on every lap used to fill the log.
TEST(Trains, PassingASignalAtStopIsLoggedOncePerTrainAndSignal) {
  Sim t(
      "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\n"
      "link 1 2\nlink 2 3\nlink 3 4\nlink 4 1\nsignal 10 at 1 up\nsignal 12 at 3 up\n");
  ASSERT_TRUE(t.s->ShowStops("never"));
  int a = NewTrain(t, 1, 100, false);
  RunFor(t, 200);  // fifty laps
  EXPECT_EQ(Count(t.log, "train 1 passes signal 10 at stop"), 1);
  EXPECT_EQ(Count(t.log, "train 1 passes signal 12 at stop"), 1);
  t.s->trains().SetSpeed(a, 100);  // an order: the next passing is news again
  RunFor(t, 200);
  EXPECT_EQ(Count(t.log, "train 1 passes signal 10 at stop"), 2);
  EXPECT_EQ(Count(t.log, "train 1 passes signal 12 at stop"), 2);
  // Another train is logged on its own account.
  t.s->trains().Halt(a);
  int clear = 1;
  while (t.il().sections()[t.Tr(clear)].Occupied()) clear++;
  NewTrain(t, clear, 100, false);
  RunFor(t, 20);
  EXPECT_EQ(Count(t.log, "train 2 passes signal 10 at stop"), 1);
  EXPECT_EQ(Count(t.log, "train 2 passes signal 12 at stop"), 1);
}

}  // namespace
