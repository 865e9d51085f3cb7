// The interlocking and trains on the test junction, driven step by step.
#include "tests/sim/fixture.h"

#include "sim/layout/loader.h"
#include "sim/model/relays.h"

#include <gtest/gtest.h>

#include <functional>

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

bool Relay(Sim &t, const std::string &name) {
  bool picked = false;
  std::string err;
  EXPECT_TRUE(sim::RelayState(t.il(), name, &picked, &err)) << err;
  return picked;
}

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

TEST(Simulator, ChangeHookFollowsEveryChangeAndOnlyMovingSteps) {
  Sim t;
  int calls = 0;
  t.s->onChange = [&calls] { calls++; };
  struct Step {
    const char *what;
    std::function<void(Sim &)> run;
    bool changes;
  } steps[] = {
      {"a clock step with no trains", [](Sim &u) { u.s->Advance(1); }, false},
      {"initiate", [](Sim &u) { u.il().Initiate(u.Sig(12)); }, true},
      {"exit",
       [](Sim &u) {
         std::string err;
         u.il().Exit(u.Ex(14), &err);
       },
       true},
      {"full window", [](Sim &u) { u.il().ShowFullWindow(u.Sig(12), true); }, true},
      {"hand occupation", [](Sim &u) { u.il().SetHandOccupied(u.Tr(201), true); }, true},
      {"legend", [](Sim &u) { u.s->Remark("hello"); }, true},
      {"a refused window", [](Sim &u) { u.s->Window("sideways"); }, false},
      {"new train", [](Sim &u) { NewTrain(u, 101); }, true},
      {"a clock step moving it", [](Sim &u) { u.s->Advance(1); }, true},
      {"halt", [](Sim &u) { u.s->trains().Halt(1); }, true},
      {"a clock step with the train halted", [](Sim &u) { u.s->Advance(1); }, false},
      {"reading state", [](Sim &u) { u.il().Aspect(u.Sig(12)); }, false},
      {"kill", [](Sim &u) { u.s->trains().Kill(1); }, true},
  };
  for (const Step &st : steps) {
    calls = 0;
    st.run(t);
    EXPECT_EQ(calls > 0, st.changes) << st.what;
  }
  // A new interlocking keeps the hook.
  calls = 0;
  std::string err;
  t.s->Use(sim::ParseLayout(simtest::kJunction, "again.lay", &err), "again.lay");
  EXPECT_GT(calls, 0);
  calls = 0;
  t.il().Initiate(t.Sig(12));
  EXPECT_GT(calls, 0);
}

TEST(Relays, EveryKindFollowsTheModel) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  t.il().SetHandOccupied(t.Tr(201), true);
  struct Case {
    const char *name;
    bool picked;
  } cases[] = {
      {"12HR", true},   {"12hr", true},   {"12DR", false}, {"12COR", false}, {"12INR", true},
      {"12RSR", true},  {"12FLR", false}, {"16HR", false}, {"16INR", false}, {"14NXR", true},
      {"20NXR", false}, {"14ESR", true},  {"3NWK", true},  {"3RWK", false},  {"3LK", true},
      {"5LK", false},   {"3HK", false},   {"101TR", true}, {"201TR", false}, {"102RR", true},
      {"201RR", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Relay(t, c.name), c.picked) << c.name;
}

TEST(Relays, BadNamesAreErrors) {
  Sim t;
  struct Case {
    const char *name, *err;
  } cases[] = {
      {"99HR", "No signal 99 in the loaded interlocking for relay 99HR"},
      {"7NWK", "No switch 7 in the loaded interlocking for relay 7NWK"},
      {"999TR", "No track 999 in the loaded interlocking for relay 999TR"},
      {"13NXR", "No exit light 13 in the loaded interlocking for relay 13NXR"},
      {"12XY", "No relay kind 'XY' in relay name 12XY"},
      {"HR", "Relay name 'HR' is not a number followed by letters, such as 12HR"},
      {"12", "Relay name '12' is not a number followed by letters, such as 12HR"},
      {"12H-R", "Relay name '12H-R' is not a number followed by letters, such as 12HR"},
      {"", "Relay name '' is not a number followed by letters, such as 12HR"},
  };
  for (const Case &c : cases) {
    bool picked = false;
    std::string err;
    EXPECT_FALSE(sim::RelayState(t.il(), c.name, &picked, &err)) << c.name;
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
