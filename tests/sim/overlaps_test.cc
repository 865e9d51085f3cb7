// Overlaps, flank points, crossings and exit release, each on a layout of its own shape: the
// junction with an overlap through switch 5, a line with head-on overlaps, a terminus with a
// timed road and an untimed one, a diamond, and two lines joined by a crossover.
#include "sim/model/reasons.h"
#include "sim/model/relays.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <string>

using simtest::Relay;
using simtest::Sim;

namespace {

// The junction with an overlap of 104 beyond exit 14, needing switch 5 normal.
std::string JunctionWithOverlap(const char *more = "") {
  return std::string(simtest::kJunction) + "overlap 14 via 104 switches 5N release 30\n" + more;
}

// Initiates signal g, puts the obstacle in place, and presses exit x: the refusal, or "" when
// the route sets. (An obstacle there before the Initiate leaves the exit dark instead.)
template <class Obstacle>
std::string Refusal(Sim &t, int g, int x, Obstacle obstacle) {
  std::string err;
  if (!t.il().Initiate(t.Sig(g))) return "nothing lit";
  obstacle();
  if (t.il().Exit(t.Ex(x), &err)) return "";
  return err;
}

std::string Refusal(Sim &t, int g, int x) {
  return Refusal(t, g, x, [] {});
}

bool Thrown(Sim &t, int sw, bool reverse, bool hold = false) {
  std::string err;
  return t.il().Throw(t.Sw(sw), reverse, hold, &err);
}

// Runs in half-second steps until the train stands (waiting at a signal, at the end of the
// line or halted); false when it never does within a long while.
bool RunUntilStanding(Sim &t, int train) {
  for (int i = 0; i < 2000; i++) {
    const sim::Train &tr = t.TrainNo(train);
    if (tr.waiting || tr.atBuffer || tr.halted) return true;
    t.RunFor(0.5);
  }
  return false;
}

TEST(Overlaps, LockedWithTheRouteAndOnlyARouteSetOnMayUseThem) {
  Sim t(JunctionWithOverlap());
  ASSERT_TRUE(t.Route(12, 14));
  EXPECT_TRUE(Relay(t, "14OVR"));
  EXPECT_TRUE(Relay(t, "104OLR"));
  EXPECT_FALSE(Relay(t, "104RR"));  // held by the overlap, in no route
  EXPECT_TRUE(Relay(t, "5LK"));
  EXPECT_TRUE(Relay(t, "5OLK"));
  std::string err;
  EXPECT_FALSE(t.il().Throw(t.Sw(5), true, false, &err));
  EXPECT_EQ(err, "Switch 5 is locked in route 12-14");
  // Signal 22 would lead over the overlap; signal 16 stands at exit 14 and sets on over it.
  EXPECT_FALSE(t.il().Initiate(t.Sig(22)));
  t.il().Cancel(t.Sig(22));
  EXPECT_TRUE(t.Route(16, 18));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "CLEAR");
  t.il().Cancel(t.Sig(16));
  // Cancelled with no train about, the overlap goes with the route.
  t.il().Cancel(t.Sig(12));
  EXPECT_FALSE(Relay(t, "14OVR"));
  EXPECT_FALSE(Relay(t, "104OLR"));
  EXPECT_FALSE(Relay(t, "5LK"));
  EXPECT_EQ(Refusal(t, 22, 18), "");
}

TEST(Overlaps, RefusedWhileTheOverlapCannotBeHad) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    const char *err;  // "" when route 12-14 sets
  } cases[] = {
      {"overlap occupied", [](Sim &t) { t.il().SetHandOccupied(t.Tr(104), true); },
       "Route 12-14 cannot be set now: track 104 of the overlap is occupied"},
      {"overlap in a route from elsewhere", [](Sim &t) { ASSERT_TRUE(t.Route(22, 24)); },
       "Route 12-14 cannot be set now: track 104 of the overlap is in route 22-24"},
      {"overlap in the route set on", [](Sim &t) { ASSERT_TRUE(t.Route(16, 18)); }, ""},
      {"overlap points held the other way", [](Sim &t) { ASSERT_TRUE(Thrown(t, 5, true, true)); },
       "Route 12-14 cannot be set now: switch 5 is held by its key"},
      {"overlap points under a train the other way",
       [](Sim &t) {
         ASSERT_TRUE(Thrown(t, 5, true));
         t.il().SetHandOccupied(t.Tr(104), true);
       },
       "Route 12-14 cannot be set now: track 104 of the overlap is occupied"},
      {"overlap points free the other way", [](Sim &t) { ASSERT_TRUE(Thrown(t, 5, true)); }, ""},
  };
  for (const Case &c : cases) {
    Sim t(JunctionWithOverlap());
    EXPECT_EQ(Refusal(t, 12, 14, [&] { c.setUp(t); }), c.err) << c.what;
    if (!*c.err) {
      EXPECT_TRUE(t.il().switches()[t.Sw(5)].DetectedNormal()) << c.what;
    }
  }
}

TEST(Overlaps, HeadOnOverlapsOfOneSectionExcludeEachOther) {
  // 10 -> 12 up and 20 -> 22 down, each with an overlap over the middle section 3.
  Sim t(
      "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\nsection 5 100\n"
      "link 1 2\nlink 2 3\nlink 3 4\nlink 4 5\n"
      "signal 10 at 1 up\nexit 12 at 2 up\nsignal 20 at 5 down\nexit 22 at 4 down\n"
      "route 10 12 via 2\nroute 20 22 via 4\noverlap 12 via 3\noverlap 22 via 3\n");
  EXPECT_EQ(
      Refusal(t, 20, 22, [&] { ASSERT_TRUE(t.Route(10, 12)); }),
      "Route 20-22 cannot be set now: track 3 of the overlap is in the overlap of route 10-12");
  EXPECT_EQ(Refusal(t, 20, 22), "nothing lit");
  t.il().Cancel(t.Sig(20));
  t.il().Cancel(t.Sig(10));
  EXPECT_EQ(Refusal(t, 20, 22), "");
  EXPECT_TRUE(Relay(t, "3OLR"));
  EXPECT_TRUE(Relay(t, "22OVR"));
  EXPECT_FALSE(Relay(t, "12OVR"));
}

TEST(Overlaps, SignalShowsProceedOnlyWithTheOverlapClearAndItsPointsDetected) {
  Sim t(JunctionWithOverlap());
  ASSERT_TRUE(t.Route(12, 14));
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");
  t.il().SetHandOccupied(t.Tr(104), true);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "STOP");  // the route is clear: no call-on either
  EXPECT_FALSE(Relay(t, "12HR"));
  t.il().SetHandOccupied(t.Tr(104), false);
  EXPECT_STREQ(t.il().Aspect(t.Sig(12)), "APPROACH");

  // Points that take 4 s: the route waits for the overlap's points as for its own.
  std::string layout = JunctionWithOverlap();
  layout.replace(layout.find("reverse 203"), 11, "reverse 203 time 4");
  Sim slow(layout);
  ASSERT_TRUE(Thrown(slow, 5, true));
  slow.RunFor(5);
  ASSERT_TRUE(slow.Route(12, 14));
  EXPECT_FALSE(Relay(slow, "5NWK"));
  EXPECT_FALSE(Relay(slow, "12RSR"));
  EXPECT_STREQ(slow.il().Aspect(slow.Sig(12)), "STOP");
  slow.RunFor(4);
  EXPECT_TRUE(Relay(slow, "5NWK"));
  EXPECT_TRUE(Relay(slow, "12RSR"));
  EXPECT_STREQ(slow.il().Aspect(slow.Sig(12)), "APPROACH");
}

TEST(Overlaps, ReleasedTheirTimeAfterTheTrainStandsInTheLastSection) {
  Sim t(JunctionWithOverlap());
  ASSERT_TRUE(t.Route(12, 14));
  int n = t.NewTrain(101);
  ASSERT_TRUE(RunUntilStanding(t, n));  // waiting at signal 16, in 103
  EXPECT_TRUE(t.TrainNo(n).waiting);
  EXPECT_TRUE(Relay(t, "14BTR"));
  t.RunFor(29);
  EXPECT_TRUE(Relay(t, "14OVR"));
  EXPECT_TRUE(Relay(t, "5LK"));
  t.RunFor(1.5);
  EXPECT_FALSE(Relay(t, "14OVR"));
  EXPECT_FALSE(Relay(t, "104OLR"));
  EXPECT_FALSE(Relay(t, "5LK"));
  EXPECT_FALSE(Relay(t, "14BTR"));
  // The route itself stays under its train.
  EXPECT_TRUE(Relay(t, "103RR"));
  EXPECT_TRUE(Relay(t, "14ESR"));
  EXPECT_EQ(Refusal(t, 22, 18), "");
}

TEST(Overlaps, TheCountStartsAgainWhenTheTrainMovesAgain) {
  Sim t(JunctionWithOverlap());
  ASSERT_TRUE(t.Route(12, 14));
  int n = t.NewTrain(101);
  while (t.TrainNo(n).occupies.front() != t.Tr(103)) t.RunFor(0.5);
  t.RunFor(2);
  ASSERT_TRUE(t.s->trains().Halt(n));  // stands short of signal 16
  t.RunFor(20);
  EXPECT_TRUE(Relay(t, "14BTR"));
  ASSERT_TRUE(t.s->trains().SetSpeed(n, 10));
  t.RunFor(0.5);
  EXPECT_FALSE(Relay(t, "14BTR"));  // running again: nothing counts
  ASSERT_TRUE(RunUntilStanding(t, n));
  t.RunFor(29);
  EXPECT_TRUE(Relay(t, "14OVR"));  // 20 s before and 29 s now: the count began again
  t.RunFor(1.5);
  EXPECT_FALSE(Relay(t, "14OVR"));
}

TEST(Overlaps, ReleasedAtOnceWhenTheTrainRunsOnIntoTheRouteBeyond) {
  Sim t(JunctionWithOverlap());
  ASSERT_TRUE(t.Route(12, 14));
  ASSERT_TRUE(t.Route(16, 18));
  int n = t.NewTrain(101);
  while (t.TrainNo(n).occupies.front() != t.Tr(104)) t.RunFor(0.5);
  EXPECT_FALSE(Relay(t, "14OVR"));
  EXPECT_FALSE(Relay(t, "104OLR"));
  EXPECT_FALSE(Relay(t, "103TR"));  // its tail is still in the route
  EXPECT_TRUE(Relay(t, "5LK"));     // in route 16-18
  EXPECT_TRUE(Relay(t, "104RR"));
}

// Neither a train standing at signal 16 nor one running on past it into route 16-18 frees the
// overlap of a fleeted route: the next train is signalled into the same route.
TEST(Overlaps, AFleetedRouteKeepsItsOverlap) {
  for (bool runsOn : {false, true}) {
    SCOPED_TRACE(runsOn ? "runs on" : "stands");
    Sim t(JunctionWithOverlap());
    ASSERT_TRUE(t.Route(12, 14));
    t.il().Fleet(t.Sig(12));
    if (runsOn) {
      ASSERT_TRUE(t.Route(16, 18));
    }
    int n = t.NewTrain(101);
    if (runsOn) {
      while (t.TrainNo(n).occupies.front() != t.Tr(104)) t.RunFor(0.5);
    } else {
      ASSERT_TRUE(RunUntilStanding(t, n));
    }
    t.RunFor(60);
    EXPECT_TRUE(Relay(t, "14OVR"));
    EXPECT_TRUE(Relay(t, "104OLR"));
    EXPECT_TRUE(Relay(t, "5OLK"));
    EXPECT_FALSE(Relay(t, "14BTR"));
  }
}

// Fleeted only once its train had stood out its overlap's time in the route (a route of one
// section, so nothing of it was released behind the train), the route is set again for the
// next train with no overlap beyond its exit: its signal stays at stop until it is set anew.
TEST(Overlaps, AFleetedRouteWhoseOverlapHasGoneDoesNotClear) {
  Sim t(JunctionWithOverlap("overlap 24 via 105 release 30\n"));
  ASSERT_TRUE(t.Route(16, 24));
  int n = t.NewTrain(103);
  while (!Relay(t, "103TR")) t.RunFor(0.5);  // wholly in 104
  ASSERT_TRUE(t.s->trains().Halt(n));
  t.RunFor(31);
  ASSERT_FALSE(Relay(t, "24OVR"));
  t.il().Fleet(t.Sig(16));
  ASSERT_TRUE(t.s->trains().SetSpeed(n, 10));
  while (!Relay(t, "104TR")) t.RunFor(0.5);  // on into 105: route 16-24 is clear again
  EXPECT_TRUE(Relay(t, "16RSR"));
  EXPECT_TRUE(Relay(t, "104RR"));
  EXPECT_FALSE(Relay(t, "24OVR"));
  EXPECT_FALSE(Relay(t, "16HR"));
  EXPECT_FALSE(Relay(t, "16COR"));
  EXPECT_EQ(std::string(t.il().Aspect(t.Sig(16))), "STOP");
  std::string err;
  EXPECT_EQ(sim::RelayReason(t.il(), "16HR", &err),
            "16HR is dropped: signal 16 shows STOP: route 16-24 is set, but its overlap beyond "
            "exit 24 has been released");
  // Cancelled and set anew once the line beyond is clear, it has its overlap again.
  ASSERT_TRUE(t.s->trains().Kill(n));
  t.il().Cancel(t.Sig(16));
  ASSERT_TRUE(t.Route(16, 24));
  EXPECT_TRUE(Relay(t, "24OVR"));
  EXPECT_TRUE(Relay(t, "16HR"));
}

// A terminus: points 1 lead from 2 into two roads ending at buffers; road 3 is released 45 s
// after a train stands in it, road 4 only when the train leaves or the route is cancelled.
const char kTerminus[] =
    "section 1 400\nsection 2 100\nsection 3 200\nsection 4 200\n"
    "link 1 2\nswitch 1 at 2 up normal 3 reverse 4\nsignal 10 at 1 up\n"
    "exit 20 at 3 up release 45\nexit 22 at 4 up\n"
    "route 10 20 via 2 3 switches 1N\nroute 10 22 via 2 4 switches 1R\n";

TEST(ExitRelease, ARouteIntoATimedRoadIsReleasedUnderItsStandingTrain) {
  Sim t(kTerminus);
  ASSERT_TRUE(t.Route(10, 20));
  int n = t.NewTrain(1);
  ASSERT_TRUE(RunUntilStanding(t, n));
  ASSERT_TRUE(t.TrainNo(n).atBuffer);
  EXPECT_TRUE(Relay(t, "20BTR"));
  t.RunFor(44);
  EXPECT_TRUE(Relay(t, "20ESR"));
  EXPECT_TRUE(Relay(t, "3RR"));
  EXPECT_TRUE(Relay(t, "10INR"));
  t.RunFor(1.5);
  EXPECT_FALSE(Relay(t, "20ESR"));
  EXPECT_FALSE(Relay(t, "20NXR"));
  EXPECT_FALSE(Relay(t, "3RR"));
  EXPECT_FALSE(Relay(t, "10INR"));
  EXPECT_FALSE(Relay(t, "1LK"));
  EXPECT_FALSE(Relay(t, "20BTR"));
  EXPECT_FALSE(Relay(t, "3TR"));  // the train is still there
  // The road is occupied: no route into it.
  EXPECT_EQ(Refusal(t, 10, 20), "Exit 20 is not lit");
}

TEST(ExitRelease, ARoadWithoutAReleaseKeepsItsRoute) {
  Sim t(kTerminus);
  ASSERT_TRUE(t.Route(10, 22));
  int n = t.NewTrain(1);
  ASSERT_TRUE(RunUntilStanding(t, n));
  t.RunFor(600);
  EXPECT_TRUE(Relay(t, "22ESR"));
  EXPECT_TRUE(Relay(t, "4RR"));
  EXPECT_FALSE(Relay(t, "2RR"));  // released behind the train, as always
  t.il().Cancel(t.Sig(10));
  EXPECT_FALSE(Relay(t, "22ESR"));
}

TEST(ExitRelease, TheCountStartsAgainWhenTheTrainMovesAgain) {
  Sim t(kTerminus);
  ASSERT_TRUE(t.Route(10, 20));
  int n = t.NewTrain(1, 5);
  while (t.TrainNo(n).occupies.front() != t.Tr(3)) t.RunFor(0.5);
  ASSERT_TRUE(t.s->trains().Halt(n));
  t.RunFor(30);
  ASSERT_TRUE(t.s->trains().SetSpeed(n, 5));
  ASSERT_TRUE(RunUntilStanding(t, n));
  ASSERT_TRUE(t.TrainNo(n).atBuffer);
  t.RunFor(44);
  EXPECT_TRUE(Relay(t, "20ESR"));
  t.RunFor(1.5);
  EXPECT_FALSE(Relay(t, "20ESR"));
}

// Two lines crossing on a diamond: line A 1-2-3 (signal 4 to exit 6), line B 11-12-13
// (signal 14 to exit 16); 2 and 12 are the diamond's two tracks.
const char kDiamond[] =
    "section 1 100\nsection 2 50\nsection 3 100\nsection 11 100\nsection 12 50\n"
    "section 13 100\nsection 15 100\nlink 1 2\nlink 2 3\nlink 11 12\nlink 12 13\nlink 13 15\n"
    "crossing 2 12\nsignal 4 at 1 up\nexit 6 at 3 up\nsignal 14 at 11 up\nexit 16 at 13 up\n"
    "route 4 6 via 2 3\nroute 14 16 via 12 13\n";

TEST(Crossings, ARouteOverOneTrackIsRefusedWhileTheOtherIsInUse) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    const char *err;
  } cases[] = {
      {"the other track in a set route", [](Sim &t) { ASSERT_TRUE(t.Route(4, 6)); },
       "Route 14-16 cannot be set now: track 12 crosses track 2, which is in route 4-6"},
      {"the other track occupied", [](Sim &t) { t.il().SetHandOccupied(t.Tr(2), true); },
       "Route 14-16 cannot be set now: track 12 crosses track 2, which is occupied"},
      {"the line beyond the diamond in use", [](Sim &t) { t.il().SetHandOccupied(t.Tr(3), true); },
       ""},
  };
  for (const Case &c : cases) {
    Sim t(kDiamond);
    EXPECT_EQ(Refusal(t, 14, 16, [&] { c.setUp(t); }), c.err) << c.what;
    Sim dark(kDiamond);
    c.setUp(dark);
    EXPECT_EQ(dark.il().Initiate(dark.Sig(14)), !*c.err) << c.what;
  }
}

TEST(Crossings, AnOverlapOverTheDiamondCountsAsUsingIt) {
  // Line A ends at exit 8 short of the diamond, with its overlap over track 2.
  Sim t(
      "section 1 100\nsection 2 50\nsection 3 100\nsection 11 100\nsection 12 50\n"
      "section 13 100\nsection 30 100\nlink 30 1\nlink 1 2\nlink 2 3\nlink 11 12\n"
      "link 12 13\ncrossing 2 12\nsignal 9 at 30 up\nexit 8 at 1 up\nroute 9 8 via 1\n"
      "overlap 8 via 2\nsignal 14 at 11 up\nexit 16 at 13 up\nroute 14 16 via 12 13\n");
  EXPECT_EQ(Refusal(t, 14, 16, [&] { ASSERT_TRUE(t.Route(9, 8)); }),
            "Route 14-16 cannot be set now: track 12 crosses track 2, which is in the overlap of "
            "route 9-8");
  t.il().Cancel(t.Sig(14));
  t.il().Cancel(t.Sig(9));
  EXPECT_EQ(Refusal(t, 9, 8, [&] { ASSERT_TRUE(t.Route(14, 16)); }),
            "Route 9-8 cannot be set now: track 2 crosses track 12, which is in "
            "route 14-16");
}

TEST(Crossings, ASignalReadingOverOneTrackGoesToStopWhileTheOtherIsOccupied) {
  Sim t(kDiamond);
  ASSERT_TRUE(t.Route(14, 16));
  EXPECT_FALSE(Relay(t, "2CXR"));  // track 12, which it crosses, is in a route
  EXPECT_TRUE(Relay(t, "12CXR"));
  EXPECT_STREQ(t.il().Aspect(t.Sig(14)), "APPROACH");
  t.il().SetHandOccupied(t.Tr(2), true);
  EXPECT_STREQ(t.il().Aspect(t.Sig(14)), "STOP");
  EXPECT_FALSE(Relay(t, "12CXR"));
  t.il().SetHandOccupied(t.Tr(2), false);
  EXPECT_STREQ(t.il().Aspect(t.Sig(14)), "APPROACH");
  // Once a train has cleared the diamond, the other line may use it behind the train.
  int n = t.NewTrain(11);
  while (t.TrainNo(n).occupies.back() != t.Tr(13)) t.RunFor(0.5);
  EXPECT_EQ(Refusal(t, 4, 6), "");
}

// Two lines running up side by side, joined by a crossover 20 from switch 5 (on line A, in
// 2) to switch 7 (on line B, in 13). A route along line B keeps switch 5 normal, so that
// nothing on line A is turned into the crossover towards it.
std::string Crossover(const char *time5 = "") {
  return std::string(
             "section 1 100\nsection 2 100\nsection 3 100\nsection 11 100\nsection 12 100\n"
             "section 13 100\nsection 15 100\nsection 20 50\nlink 1 2\n"
             "switch 5 at 2 up normal 3 reverse 20") +
         time5 +
         "\nlink 11 12\nswitch 7 at 13 down normal 12 reverse 20\nlink 13 15\n"
         "signal 4 at 1 up\nsignal 14 at 11 up\nexit 6 at 3 up\nexit 16 at 13 up\n"
         "exit 22 at 20 up\nroute 4 6 via 2 3 switches 5N\nroute 4 22 via 2 20 switches 5R\n"
         "route 14 16 via 12 13 switches 7N flank 5N\n";
}

TEST(Flank, PointsAreMovedIntoPlaceAndLockedWhileTheRouteIsSet) {
  Sim t(Crossover());
  ASSERT_TRUE(Thrown(t, 5, true));
  ASSERT_TRUE(t.Route(14, 16));
  EXPECT_TRUE(Relay(t, "5NWK"));
  EXPECT_TRUE(Relay(t, "5LK"));
  EXPECT_TRUE(Relay(t, "5FLK"));
  std::string err;
  EXPECT_FALSE(t.il().Throw(t.Sw(5), true, false, &err));
  EXPECT_EQ(err, "Switch 5 is locked in route 14-16");
  EXPECT_EQ(Refusal(t, 4, 22), "Exit 22 is not lit");
  t.il().Cancel(t.Sig(4));
  // A route that needs the flank point where it lies shares it.
  EXPECT_EQ(Refusal(t, 4, 6), "");
  t.il().Cancel(t.Sig(14));
  EXPECT_FALSE(Relay(t, "5FLK"));
  EXPECT_TRUE(Relay(t, "5LK"));  // still in route 4-6
  t.il().Cancel(t.Sig(4));
  EXPECT_FALSE(Relay(t, "5LK"));
}

TEST(Flank, ARouteIsRefusedWhileItsFlankPointCannotBeHad) {
  struct Case {
    const char *what;
    void (*setUp)(Sim &t);
    const char *err;
  } cases[] = {
      {"locked the other way", [](Sim &t) { ASSERT_TRUE(t.Route(4, 22)); },
       "Route 14-16 cannot be set now: switch 5 is locked in route 4-22"},
      {"held by its key the other way", [](Sim &t) { ASSERT_TRUE(Thrown(t, 5, true, true)); },
       "Route 14-16 cannot be set now: switch 5 is held by its key"},
      {"under a train the other way",
       [](Sim &t) {
         ASSERT_TRUE(Thrown(t, 5, true));
         t.il().SetHandOccupied(t.Tr(2), true);
       },
       "Route 14-16 cannot be set now: switch 5 is under a train on track 2"},
      {"held by its key where the route needs it",
       [](Sim &t) { ASSERT_TRUE(Thrown(t, 5, false, true)); }, ""},
      {"under a train where the route needs it",
       [](Sim &t) { t.il().SetHandOccupied(t.Tr(2), true); }, ""},
  };
  for (const Case &c : cases) {
    Sim t(Crossover());
    EXPECT_EQ(Refusal(t, 14, 16, [&] { c.setUp(t); }), c.err) << c.what;
  }
}

TEST(Flank, TheSignalWaitsForMovingFlankPoints) {
  Sim t(Crossover(" time 3"));
  ASSERT_TRUE(Thrown(t, 5, true));
  t.RunFor(3);
  ASSERT_TRUE(t.Route(14, 16));
  EXPECT_FALSE(Relay(t, "14RSR"));
  EXPECT_STREQ(t.il().Aspect(t.Sig(14)), "STOP");
  t.RunFor(3);
  EXPECT_TRUE(Relay(t, "14RSR"));
  EXPECT_STREQ(t.il().Aspect(t.Sig(14)), "APPROACH");
}

TEST(Flank, PointsAreFreedWhenTheWholeRouteIsReleased) {
  Sim t(Crossover());
  ASSERT_TRUE(t.Route(14, 16));
  int n = t.NewTrain(11);
  while (t.TrainNo(n).occupies.front() != t.Tr(13)) t.RunFor(0.5);
  while (t.TrainNo(n).occupies.back() != t.Tr(13)) t.RunFor(0.5);
  EXPECT_FALSE(Relay(t, "12RR"));  // released behind the train
  EXPECT_TRUE(Relay(t, "5FLK"));   // still guarding the rest of the route
  while (t.TrainNo(n).occupies.back() != t.Tr(15)) t.RunFor(0.5);
  EXPECT_FALSE(Relay(t, "16ESR"));
  EXPECT_FALSE(Relay(t, "5FLK"));
  EXPECT_FALSE(Relay(t, "5LK"));
}

// A ladder: two lines running up, joined by two crossovers, 20 (switches 5 and 7) and 30
// (switches 9 and 11). The routes along line B keep line A's switches of the crossovers they
// pass as their flank; switch 9 is a flank point of 52-56 and on the path of 40-46 and 40-58.
const char kLadder[] =
    "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\nsection 5 100\n"
    "section 11 100\nsection 12 100\nsection 13 100\nsection 14 100\nsection 15 100\n"
    "section 16 100\nsection 20 50\nsection 30 50\n"
    "link 1 2\nswitch 5 at 2 up normal 3 reverse 20\nlink 3 4\n"
    "switch 9 at 4 up normal 5 reverse 30\nlink 11 12\n"
    "switch 7 at 13 down normal 12 reverse 20\nlink 13 14\n"
    "switch 11 at 15 down normal 14 reverse 30\nlink 15 16\n"
    "signal 40 at 1 up\nsignal 50 at 11 up\nsignal 52 at 14 up\n"
    "exit 46 at 5 up\nexit 54 at 14 up\nexit 56 at 16 up\nexit 58 at 30 up\nexit 60 at 20 up\n"
    "route 40 46 via 2 3 4 5 switches 5N 9N\nroute 40 58 via 2 3 4 30 switches 5N 9R\n"
    "route 40 60 via 2 20 switches 5R\nroute 50 54 via 12 13 14 switches 7N flank 5N\n"
    "route 52 56 via 15 16 switches 11N flank 9N\n";

TEST(Flank, ALadderOfCrossoversKeepsEachLineOffTheOther) {
  struct Case {
    const char *what;
    int setG, setX;  // the route set first
    int g, x;        // the route asked for then
    const char *err;
  } cases[] = {
      {"a flank point locked normal refuses the crossover", 52, 56, 40, 58,
       "Route 40-58 cannot be set now: switch 9 is locked in route 52-56"},
      {"the other crossover's flank point", 50, 54, 40, 60,
       "Route 40-60 cannot be set now: switch 5 is locked in route 50-54"},
      {"the crossover set first refuses the line beside it", 40, 58, 52, 56,
       "Route 52-56 cannot be set now: switch 9 is locked in route 40-58"},
      {"the line beside, needing the flank point where it lies", 52, 56, 40, 46, ""},
      {"both lines' routes at once", 50, 54, 52, 56, ""},
  };
  for (const Case &c : cases) {
    Sim t(kLadder);
    EXPECT_EQ(Refusal(t, c.g, c.x, [&] { ASSERT_TRUE(t.Route(c.setG, c.setX)) << c.what; }), c.err)
        << c.what;
  }
  // Switch 9, a flank point of 52-56 and on the path of 40-46, stays locked until both go.
  Sim t(kLadder);
  ASSERT_TRUE(t.Route(52, 56));
  ASSERT_TRUE(t.Route(40, 46));
  EXPECT_TRUE(Relay(t, "9FLK"));
  t.il().Cancel(t.Sig(52));
  EXPECT_FALSE(Relay(t, "9FLK"));
  EXPECT_TRUE(Relay(t, "9LK"));
  std::string err;
  EXPECT_FALSE(t.il().Throw(t.Sw(9), true, false, &err));
  EXPECT_EQ(err, "Switch 9 is locked in route 40-46");
  t.il().Cancel(t.Sig(40));
  EXPECT_FALSE(Relay(t, "9LK"));
  EXPECT_TRUE(t.il().Throw(t.Sw(9), true, false, &err)) << err;
}

TEST(NewRelays, EachLayoutListsOnlyThoseItsElementsHave) {
  // The junction without these rules has none of them, and they answer dropped.
  Sim plain;
  for (sim::RelayRef r : sim::EveryRelay(plain.il())) {
    std::string name = sim::RelayName(plain.il(), r);
    for (const char *kind : {"OVR", "BTR", "OLK", "FLK", "OLR", "CXR"})
      EXPECT_EQ(name.find(kind), std::string::npos) << name;
  }
  EXPECT_FALSE(Relay(plain, "14OVR"));
  EXPECT_FALSE(Relay(plain, "5FLK"));
  EXPECT_FALSE(Relay(plain, "102CXR"));
  Sim t(Crossover());
  std::string all;
  for (sim::RelayRef r : sim::EveryRelay(t.il())) all += sim::RelayName(t.il(), r) + " ";
  EXPECT_NE(all.find(" 5FLK "), std::string::npos);
  EXPECT_EQ(all.find(" 7FLK "), std::string::npos);
  Sim d(kDiamond);
  all.clear();
  for (sim::RelayRef r : sim::EveryRelay(d.il())) all += sim::RelayName(d.il(), r) + " ";
  EXPECT_NE(all.find(" 2CXR "), std::string::npos);
  EXPECT_NE(all.find(" 12CXR "), std::string::npos);
  EXPECT_EQ(all.find(" 3CXR "), std::string::npos);
}

}  // namespace
