// The sentences that say why the interlocking refuses: each route from a signal with its first
// obstacle, and what keeps an exit dark. The expected texts are read off the layouts below.
#include "sim/model/reasons.h"

#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using simtest::Example;
using simtest::Sim;

namespace {

void Occupy(Sim &t, int track) { t.il().SetHandOccupied(t.Tr(track), true); }
void Throw(Sim &t, int sw, bool reverse, bool hold) {
  std::string err;
  ASSERT_TRUE(t.il().Throw(t.Sw(sw), reverse, hold, &err)) << err;
}

// Signals 16 and 22 both reach exits 24 and 18 over 104; signal 12 reaches 14 and 20 at
// switch 3 (tests/sim/fixture.cc).
TEST(Reasons, AnInitiateThatLightsNothingNamesEachRouteAndItsFirstObstacle) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    int signal;
    const char *why;
  } cases[] = {
      {"both routes through a section of another route",
       [](Sim &t) { ASSERT_TRUE(t.Route(22, 24)); }, 16,
       "Signal 16 lit no exit: route 16-24: track 104 is in route 22-24; "
       "route 16-18: track 104 is in route 22-24"},
      {"each route occupied at a different section",
       [](Sim &t) {
         Occupy(t, 103);
         Occupy(t, 202);
       },
       12,
       "Signal 12 lit no exit: route 12-14: track 103 is occupied; route 12-20: track 202 is "
       "occupied"},
      {"the first obstacle along the route, sections before switches",
       [](Sim &t) {
         Throw(t, 3, true, true);
         Occupy(t, 103);
         Occupy(t, 201);
       },
       12,
       "Signal 12 lit no exit: route 12-14: track 103 is occupied; route 12-20: track 201 is "
       "occupied"},
      {"a switch held the other way",
       [](Sim &t) {
         Throw(t, 3, true, true);
         Occupy(t, 202);
       },
       12,
       "Signal 12 lit no exit: route 12-14: switch 3 is held by its key; route 12-20: track 202 is "
       "occupied"},
      {"the signal's own route is set", [](Sim &t) { ASSERT_TRUE(t.Route(12, 14)); }, 12,
       "Signal 12 has route 12-14 set"},
  };
  for (const Case &c : cases) {
    Sim t;
    c.setUp(t);
    EXPECT_FALSE(t.il().Initiate(t.Sig(c.signal))) << c.what;
    EXPECT_EQ(sim::WhyNothingLit(t.il(), t.Sig(c.signal)), c.why) << c.what;
  }
}

TEST(Reasons, UnlitRoutesListOnlyTheRoutesThatCannotLight) {
  Sim t;
  EXPECT_EQ(sim::UnlitRoutes(t.il(), t.Sig(16)), "");
  Occupy(t, 105);
  EXPECT_TRUE(t.il().Initiate(t.Sig(16)));
  EXPECT_EQ(sim::UnlitRoutes(t.il(), t.Sig(16)), "route 16-18: track 105 is occupied");
}

TEST(Reasons, AnExitNotLitSaysWhatKeepsEachOfItsRoutesDark) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    int exit;
    const char *why;
  } cases[] = {
      {"no signal initiated", [](Sim &) {}, 24,
       "Exit 24 is not lit: route 16-24: signal 16 is not initiated; "
       "route 22-24: signal 22 is not initiated"},
      {"initiated, but the route is blocked",
       [](Sim &t) {
         Occupy(t, 105);
         ASSERT_TRUE(t.il().Initiate(t.Sig(16)));
       },
       18,
       "Exit 18 is not lit: route 16-18: track 105 is occupied; route 22-18: signal 22 is not "
       "initiated"},
      {"the signal's route set to another exit", [](Sim &t) { ASSERT_TRUE(t.Route(12, 20)); }, 14,
       "Exit 14 is not lit: route 12-14: signal 12 has route 12-20 set"},
      {"initiated before the way cleared",
       [](Sim &t) {
         Occupy(t, 105);
         ASSERT_TRUE(t.il().Initiate(t.Sig(16)));
         t.il().SetHandOccupied(t.Tr(105), false);
       },
       18,
       "Exit 18 is not lit: route 16-18: the way was not clear when signal 16 was initiated; "
       "route 22-18: signal 22 is not initiated"},
  };
  for (const Case &c : cases) {
    Sim t;
    c.setUp(t);
    EXPECT_FALSE(t.il().Lit(t.Ex(c.exit))) << c.what;
    EXPECT_EQ(sim::WhyNotLit(t.il(), t.Ex(c.exit)), c.why) << c.what;
  }
}

// A terminus: arrivals on 290 run up through switch 7 into platforms 301 and 302; departures
// run down from the platforms back over the points to exit 30. Exit 40 at the buffer end of
// 303 has no route, and signal 9 stands where no route starts.
const char kTerminus[] = R"(
section 290 300
section 300 100
section 301 200
section 302 200
section 303 50
link 290 300
switch 7 at 300 up normal 301 reverse 302
link 302 303
signal 2 at 290 up
signal 8 at 301 down
signal 10 at 302 down
signal 9 at 303 up
exit 4 at 301 up
exit 6 at 302 up
exit 30 at 290 down
exit 40 at 303 up
route 2 4 via 300 301 switches 7N
route 2 6 via 300 302 switches 7R
route 8 30 via 300 290 switches 7N
route 10 30 via 300 290 switches 7R
)";

TEST(Reasons, ATerminusExplainsHeadOnRoutesAndElementsWithoutRoutes) {
  Sim t(kTerminus);
  ASSERT_TRUE(t.Route(2, 4));
  EXPECT_FALSE(t.il().Initiate(t.Sig(10)));
  EXPECT_EQ(sim::WhyNothingLit(t.il(), t.Sig(10)),
            "Signal 10 lit no exit: route 10-30: track 300 is in route 2-4");
  EXPECT_EQ(sim::WhyNotLit(t.il(), t.Ex(30)),
            "Exit 30 is not lit: route 8-30: signal 8 is not initiated; route 10-30: signal 10 "
            "is not initiated");
  EXPECT_EQ(sim::WhyNotLit(t.il(), t.Ex(40)), "Exit 40 is not lit: no route ends at it");
  EXPECT_FALSE(t.il().Initiate(t.Sig(9)));
  EXPECT_EQ(sim::WhyNothingLit(t.il(), t.Sig(9)), "Signal 9 has no route");
  // The route refused at the exit says the same obstacle as the explanation.
  Sim u(kTerminus);
  ASSERT_TRUE(u.il().Initiate(u.Sig(10)));
  Occupy(u, 290);
  std::string err;
  EXPECT_FALSE(u.il().Exit(u.Ex(30), &err));
  EXPECT_EQ(err, "Route 10-30 cannot be set now: track 290 is occupied");
  EXPECT_EQ(sim::RouteObstacle(u.il(), u.il().signals()[u.Sig(10)].routes[0]),
            "track 290 is occupied");
}

// The junction with points that take 4 s at switch 3 and approach locking on signal 12 with a
// 30 s time release.
std::string SlowJunction() {
  std::string text = simtest::kJunction;
  text.replace(text.find("reverse 201\n"), 12, "reverse 201 time 4\n");
  return text + "approach 12 release 30\n";
}

// A relay's reason in a state a set-up makes on a fresh simulator of a layout.
struct ReasonCase {
  const char *what;
  void (*setUp)(Sim &t);
  const char *relay;
  const char *why;
};

void ExpectReasons(const std::string &layout, const std::vector<ReasonCase> &cases) {
  for (const ReasonCase &c : cases) {
    Sim t(layout);
    c.setUp(t);
    std::string err;
    EXPECT_EQ(sim::RelayReason(t.il(), c.relay, &err), c.why) << c.what;
    EXPECT_EQ(err, "") << c.what;
  }
}

// Each relay's reason says its state and what holds it there, as the layout makes it.
TEST(Reasons, EachRelaySaysWhatHoldsItWhereItIs) {
  ExpectReasons(
      SlowJunction(),
      {
          {"nothing set", [](Sim &) {}, "12HR",
           "12HR is dropped: signal 12 shows STOP: no route from it is set"},
          {"nothing set", [](Sim &) {}, "101tr", "101tr is picked: track 101 is clear"},
          {"nothing set", [](Sim &) {}, "3NWK", "3NWK is picked: switch 3 lies normal"},
          {"nothing set", [](Sim &) {}, "3LK",
           "3LK is dropped: switch 3 is locked by no set route"},
          {"nothing set", [](Sim &) {}, "14NXR",
           "14NXR is dropped: Exit 14 is not lit: route 12-14: signal 12 is not initiated"},
          {"nothing set", [](Sim &) {}, "12INR", "12INR is dropped: signal 12 is not initiated"},
          {"points moving",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 20));
             t.RunFor(1.5);
           },
           "12HR",
           "12HR is dropped: signal 12 shows STOP: route 12-20 is set, switch 3 is moving to "
           "reverse, 2.5 s left"},
          {"points moving",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 20));
             t.RunFor(1.5);
           },
           "3RWK", "3RWK is dropped: switch 3 is moving to reverse, 2.5 s left"},
          {"points moving",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 20));
             t.RunFor(1.5);
           },
           "12RSR",
           "12RSR is dropped: route 12-20 is set, switch 3 is moving to reverse, 2.5 s left"},
          {"points moving", [](Sim &t) { ASSERT_TRUE(t.Route(12, 20)); }, "3LK",
           "3LK is picked: switch 3 is locked in route 12-20"},
          {"points moving", [](Sim &t) { ASSERT_TRUE(t.Route(12, 20)); }, "201RR",
           "201RR is picked: track 201 is in route 12-20"},
          {"route to a signal at stop", [](Sim &t) { ASSERT_TRUE(t.Route(12, 14)); }, "12DR",
           "12DR is dropped: signal 12 shows APPROACH: signal 16 shows STOP ahead"},
          {"no signal beyond", [](Sim &t) { ASSERT_TRUE(t.Route(16, 18)); }, "16DR",
           "16DR is dropped: signal 16 shows APPROACH: no signal stands at exit 18"},
          {"both routes",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 14));
             ASSERT_TRUE(t.Route(16, 18));
           },
           "12DR", "12DR is picked: signal 12 shows CLEAR"},
          {"occupied by hand in the route",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 14));
             Occupy(t, 103);
           },
           "12HR", "12HR is dropped: signal 12 shows CALL-ON"},
          {"occupied by hand", [](Sim &t) { Occupy(t, 103); }, "103TR",
           "103TR is dropped: track 103 is occupied by hand"},
          {"a train approaching when cancelled",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 14));
             t.NewTrain(101);
             t.RunFor(1);
             t.il().Cancel(t.Sig(12));
           },
           "12ASR",
           "12ASR is dropped: route 12-14 is approach locked, 30.0 s of its time release left"},
          {"a train approaching when cancelled",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 14));
             t.NewTrain(101);
             t.RunFor(1);
             t.il().Cancel(t.Sig(12));
             t.RunFor(5);
           },
           "12HR",
           "12HR is dropped: signal 12 shows STOP: route 12-14 is approach locked after a Cancel, "
           "25.0 s of its time release left"},
          {"a train on the track", [](Sim &t) { t.NewTrain(101); }, "101TR",
           "101TR is dropped: track 101 is occupied by a train"},
          {"a lamp out ahead",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(12, 14));
             ASSERT_TRUE(t.Route(16, 18));
             t.RunFor(10);
             t.il().FailLamp(t.Sig(16));
           },
           "12HR",
           "12HR is dropped: signal 12 shows STOP: route 12-14 is set, and a lamp of signal 16 "
           "ahead has failed"},
      });
  Sim t;
  std::string err;
  EXPECT_EQ(sim::RelayReason(t.il(), "99HR", &err), "");
  EXPECT_EQ(err, "No signal 99 in the loaded interlocking for relay 99HR");
}

// On the station: route 10-18 has the overlap's switch 3 and the flank point 7, each of which
// holds the signal at stop when it loses its detection, and is named for it.
TEST(Reasons, PointsBesideTheRouteThatLostDetectionAreNamed) {
  const struct {
    int sw;
    const char *relay, *why;
  } cases[] = {
      {7, "10RSR", "10RSR is dropped: route 10-18 is set, switch 7 has lost its detection"},
      {7, "10HR",
       "10HR is dropped: signal 10 shows STOP: route 10-18 is set, switch 7 has lost its "
       "detection"},
      {3, "10RSR", "10RSR is dropped: route 10-18 is set, switch 3 has lost its detection"},
  };
  for (const auto &c : cases) {
    Sim t(Example("station.lay"));
    ASSERT_TRUE(t.Route(10, 18));
    t.il().LoseDetection(t.Sw(c.sw));
    std::string err;
    EXPECT_EQ(sim::RelayReason(t.il(), c.relay, &err), c.why);
    EXPECT_EQ(err, "");
  }
}

// A line with an overlap beyond exit 20 through switch 9, and a second line whose track 31
// crosses track 2 on a diamond and whose route keeps switch 9 normal as a flank point.
const char kOverlapAndDiamond[] = R"(
section 1 300
section 2 100
section 3 100
section 4 100
section 6 100
section 30 100
section 31 50
section 32 100
link 1 2
link 2 3
switch 9 at 3 up normal 4 reverse 6
link 30 31
link 31 32
crossing 2 31
signal 10 at 1 up
signal 22 at 2 up
signal 40 at 30 up
exit 20 at 2 up
exit 42 at 32 up
route 10 20 via 2
overlap 20 via 3 4 switches 9N release 20
route 40 42 via 31 32 flank 9N
)";

// The relays of overlaps, flank points and crossings say what holds them, as the layout's
// text and the rules of overlaps and crossings make it.
TEST(Reasons, OverlapFlankAndCrossingRelaysSayWhatHoldsThem) {
  ExpectReasons(
      kOverlapAndDiamond,
      {
          {"nothing set", [](Sim &) {}, "20OVR",
           "20OVR is dropped: no set route to exit 20 holds its overlap"},
          {"nothing set", [](Sim &) {}, "20BTR",
           "20BTR is dropped: no train stands in the last section of a route set to exit 20"},
          {"nothing set", [](Sim &) {}, "9OLK",
           "9OLK is dropped: switch 9 is locked by no set overlap"},
          {"nothing set", [](Sim &) {}, "9FLK",
           "9FLK is dropped: switch 9 is a flank point of no set route"},
          {"nothing set", [](Sim &) {}, "3OLR", "3OLR is dropped: track 3 is in no set overlap"},
          {"nothing set", [](Sim &) {}, "2CXR",
           "2CXR is picked: track 31 across it is clear and in no set route or overlap"},
          {"route with its overlap", [](Sim &t) { ASSERT_TRUE(t.Route(10, 20)); }, "20OVR",
           "20OVR is picked: the overlap beyond exit 20 is locked with route 10-20"},
          {"route with its overlap", [](Sim &t) { ASSERT_TRUE(t.Route(10, 20)); }, "9OLK",
           "9OLK is picked: switch 9 is locked by the overlap of route 10-20"},
          {"route with its overlap", [](Sim &t) { ASSERT_TRUE(t.Route(10, 20)); }, "4OLR",
           "4OLR is picked: track 4 is in the overlap of route 10-20"},
          {"route with its overlap", [](Sim &t) { ASSERT_TRUE(t.Route(10, 20)); }, "31CXR",
           "31CXR is dropped: track 2 across it is in route 10-20"},
          {"route with a flank point", [](Sim &t) { ASSERT_TRUE(t.Route(40, 42)); }, "9FLK",
           "9FLK is picked: switch 9 is locked as a flank point of route 40-42"},
          {"route with a flank point", [](Sim &t) { ASSERT_TRUE(t.Route(40, 42)); }, "2CXR",
           "2CXR is dropped: track 31 across it is in route 40-42"},
          {"the other track occupied", [](Sim &t) { Occupy(t, 31); }, "2CXR",
           "2CXR is dropped: track 31 across it is occupied"},
          {"a train at the signal beyond the exit",
           [](Sim &t) {
             ASSERT_TRUE(t.Route(10, 20));
             t.NewTrain(1);
             t.RunFor(40);
           },
           "20BTR", "20BTR is picked: a train stands in the last section of route 10-20"},
      });
}

TEST(Reasons, ATrainSaysWhereItIsAndWhatItDoes) {
  Sim t;
  int moving = t.NewTrain(101, 10);
  int standing = t.NewTrain(203, 0);
  t.RunFor(2);
  EXPECT_EQ(sim::TrainPlace(t.il(), t.TrainNo(moving)),
            "train 1 on track 101, its head 20.0 m from the down end, heading up at 10.00 m/s");
  EXPECT_EQ(sim::TrainPlace(t.il(), t.TrainNo(standing)),
            "train 2 on track 203, its head 0.0 m from the down end, heading up at 0.00 m/s");
  ASSERT_TRUE(t.s->trains().Halt(moving));
  EXPECT_EQ(sim::TrainPlace(t.il(), t.TrainNo(moving)),
            "train 1 on track 101, its head 20.0 m from the down end, heading up at 0.00 m/s, "
            "halted");
}

}  // namespace
