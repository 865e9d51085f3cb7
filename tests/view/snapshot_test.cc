// The live view's snapshot and its diffs, and the status table, on the test junction.
#include "sim/view/snapshot.h"

#include "sim/layout/loader.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::view::Publisher;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Brings the picture up to date and returns the diff; a new layout fails the test.
std::string Update(Publisher &pub, uint64_t seq) {
  bool newLayout = false;
  std::string d = pub.Update(seq, &newLayout);
  EXPECT_FALSE(newLayout);
  return d;
}

TEST(ViewSnapshot, ADiffCarriesOnlyTheElementsThatChanged) {
  simtest::Sim t;
  Publisher pub(*t.s);
  bool newLayout = false;
  EXPECT_EQ(pub.Update(1, &newLayout), "");
  EXPECT_TRUE(newLayout);
  EXPECT_EQ(Update(pub, 2), "");

  ASSERT_TRUE(t.Route(12, 14));
  std::string d = Update(pub, 2);
  EXPECT_TRUE(Has(d, "{\"type\":\"diff\",\"seq\":2,\"set\":{")) << d;
  EXPECT_TRUE(Has(d, "\"12\":{\"aspect\":\"APPROACH\",\"initiated\":true,\"route\":\"12-14\""))
      << d;
  EXPECT_TRUE(Has(d, "\"102\":{\"occupied\":false,\"hand\":false,\"route\":\"12-14\"}")) << d;
  EXPECT_TRUE(
      Has(d, "\"3\":{\"lie\":\"normal\",\"moving\":false,\"locked\":\"12-14\",\"held\":false}"))
      << d;
  EXPECT_TRUE(Has(d, "\"14\":{\"lit\":true,\"set\":true}")) << d;
  // Untouched elements are not sent.
  for (const char *quiet : {"\"101\":", "\"105\":", "\"16\":", "\"22\":", "\"5\":", "\"app\""})
    EXPECT_FALSE(Has(d, quiet)) << quiet << " in " << d;
  EXPECT_TRUE(Has(d, "\"del\":{}}")) << d;
  EXPECT_EQ(Update(pub, 3), "");
  // Lighting exits changes a signal's lit list and nothing else of it.
  t.il().Initiate(t.Sig(16));
  d = Update(pub, 3);
  EXPECT_TRUE(Has(d, "\"lit\":[24,18]")) << d;
}

TEST(ViewSnapshot, TrainsComeAndGoAndTheLegendKeepsAShortHistory) {
  simtest::Sim t;
  Publisher pub(*t.s);
  bool newLayout = false;
  pub.Update(1, &newLayout);
  int number = 0;
  std::string err;
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 0, 10, true, sim::PanelState::kRest, &number, &err))
      << err;
  t.s->onChange = [&pub] { pub.Observe(); };  // as the view's hook does
  for (int i = 1; i <= 8; i++) t.s->Remark("legend " + std::to_string(i));
  std::string d = Update(pub, 7);
  EXPECT_TRUE(
      Has(d,
          "\"trains\":{\"1\":{\"at\":101,\"pos\":0,\"dir\":\"up\",\"speed\":10,"
          "\"setSpeed\":10,\"mode\":\"auto\",\"state\":\"moving\",\"panel\":\"REST\",\"next\":12,"))
      << d;
  EXPECT_TRUE(Has(d,
                  "\"legend\":\"legend 8\",\"legends\":[\"legend 3\",\"legend 4\","
                  "\"legend 5\",\"legend 6\",\"legend 7\",\"legend 8\"]"))
      << d;
  t.s->Advance(2);
  std::string moved = Update(pub, 8);
  EXPECT_TRUE(Has(moved, "\"pos\":20,")) << moved;
  EXPECT_FALSE(Has(moved, "\"app\"")) << moved;
  // Halted, it runs at 0, as the Speed property reads; the speed it was given stays.
  ASSERT_TRUE(t.s->trains().Halt(number));
  std::string halted = Update(pub, 9);
  EXPECT_TRUE(Has(halted, "\"speed\":0,\"setSpeed\":10,\"mode\":\"auto\",\"state\":\"halted\""))
      << halted;
  ASSERT_TRUE(t.s->trains().Kill(number));
  std::string gone = Update(pub, 10);
  EXPECT_TRUE(Has(gone, "\"del\":{\"trains\":[1]}")) << gone;
  EXPECT_TRUE(Has(gone, "\"101\":{\"occupied\":false")) << gone;
}

// The station: its overlap, flank points, bay with a timed release and diamond are in the
// layout; a set route shows its overlap held, its flank point locked, and a train standing
// at signal 12 the seconds left of the overlap's release.
TEST(ViewSnapshot, OverlapsFlankPointsCrossingsAndReleasesAreShown) {
  simtest::Sim t(simtest::Example("station.lay"));
  Publisher pub(*t.s);
  bool newLayout = false;
  pub.Update(1, &newLayout);
  std::string f = pub.Full(1);
  EXPECT_TRUE(Has(f,
                  ",\"overlaps\":[{\"exit\":18,\"via\":[104],\"switches\":[\"3N\"],"
                  "\"release\":30}],\"releases\":{\"14\":60},\"crossings\":[[105,502]]}"))
      << f;
  EXPECT_TRUE(Has(f,
                  "\"signal\":10,\"exit\":18,\"via\":[102,103],\"switches\":[\"1N\",\"9N\"],"
                  "\"flank\":[\"7N\"]}"))
      << f;
  EXPECT_TRUE(Has(f, "\"18\":{\"lit\":false,\"set\":false,\"overlap\":false,\"overlapIn\":null}"))
      << f;
  EXPECT_TRUE(Has(f, "\"14\":{\"lit\":false,\"set\":false,\"releaseIn\":null}")) << f;
  EXPECT_TRUE(Has(f, "\"16\":{\"lit\":false,\"set\":false}")) << f;
  EXPECT_TRUE(Has(f, "\"104\":{\"occupied\":false,\"hand\":false,\"route\":null,\"overlap\":null}"))
      << f;
  EXPECT_TRUE(Has(f, "\"105\":{\"occupied\":false,\"hand\":false,\"route\":null}")) << f;

  ASSERT_TRUE(t.Route(10, 18));
  std::string d = Update(pub, 2);
  EXPECT_TRUE(Has(d,
                  "\"104\":{\"occupied\":false,\"hand\":false,\"route\":null,"
                  "\"overlap\":\"10-18\"}"))
      << d;
  EXPECT_TRUE(Has(d,
                  "\"7\":{\"lie\":\"normal\",\"moving\":false,\"locked\":\"10-18\","
                  "\"held\":false,\"flank\":true}"))
      << d;
  EXPECT_TRUE(Has(d, "\"18\":{\"lit\":true,\"set\":true,\"overlap\":true,\"overlapIn\":null}"))
      << d;
  t.NewTrain(101);
  t.RunFor(80);  // at signal 12 in the last half-second step: counted from its start
  d = Update(pub, 3);
  EXPECT_TRUE(Has(d, "\"18\":{\"lit\":true,\"set\":true,\"overlap\":true,\"overlapIn\":30}")) << d;
  t.RunFor(10);
  d = Update(pub, 4);
  EXPECT_TRUE(Has(d, "\"overlapIn\":20}")) << d;
}

// The status table lists the overlaps set, after the occupied sections, each with what it
// holds, its route and, while a train stands in the route's last section, the seconds left
// of its release; the line is there only while one is set.
TEST(ViewSnapshot, TheStatusTableListsTheOverlapsSet) {
  simtest::Sim t(simtest::Example("station.lay"));
  auto status = [&] { return sim::view::StatusTable(*t.s); };
  EXPECT_FALSE(Has(status(), "overlaps")) << status();
  ASSERT_TRUE(t.Route(10, 18));
  EXPECT_TRUE(Has(status(), "occupied: none\noverlaps: 18 over 104 with 3N for route 10-18\n"))
      << status();
  t.NewTrain(101);
  t.RunFor(80);  // standing at signal 12, as above
  EXPECT_TRUE(Has(status(), "\noverlaps: 18 over 104 with 3N for route 10-18, released in 30 s\n"))
      << status();
  t.RunFor(10);
  EXPECT_TRUE(Has(status(), "for route 10-18, released in 20 s\n")) << status();
  t.RunFor(25);  // the overlap's 30 s are up: released, the route kept under the train
  EXPECT_FALSE(Has(status(), "overlaps")) << status();
  EXPECT_TRUE(Has(status(), "\n10      STOP      10-18")) << status();
}

TEST(ViewSnapshot, TheFullSnapshotHoldsTheLayoutAndEveryElement) {
  simtest::Sim t;
  Publisher pub(*t.s);
  bool newLayout = false;
  pub.Update(1, &newLayout);
  std::string f = pub.Full(1);
  EXPECT_EQ(f.rfind("{\"type\":\"full\",\"seq\":1,\"layout\":{\"serial\":1,", 0), 0u) << f;
  for (const char *part :
       {"{\"a\":102,\"b\":201,\"sw\":3,\"leg\":\"R\"}",
        "{\"a\":203,\"b\":104,\"sw\":5,\"leg\":\"R\"}",
        "{\"n\":12,\"at\":101,\"end\":\"up\",\"exits\":[14,20]}",
        "{\"signal\":12,\"exit\":20,\"via\":[102,201,202],\"switches\":[\"3R\"]}",
        "\"state\":{\"app\":{\"legend\":\"\",\"legends\":[],\"window\":\"restore\","
        "\"stops\":\"tripping\",\"recording\":\"\"},\"signals\":{\"12\":",
        "\"sections\":{\"101\":{\"occupied\":false,\"hand\":false,\"route\":null},\"102\":",
        "\"trains\":{}}}"})
    EXPECT_TRUE(Has(f, part)) << part << " in " << f;
  // A new interlocking is a new layout: no diff bridges the two.
  std::string err;
  t.s->Use(sim::ParseLayout(simtest::kJunction, "again.lay", &err), "again.lay");
  EXPECT_EQ(pub.Update(2, &newLayout), "");
  EXPECT_TRUE(newLayout);
  EXPECT_TRUE(Has(pub.Full(2), "\"layout\":{\"serial\":2,\"name\":\"again.lay\"")) << pub.Full(2);
}

// The junction with points 3 taking 2 s to move, and a publisher that has sent its first
// picture.
class ViewSnapshotTimedPoints : public ::testing::Test {
 protected:
  static std::string Layout() {
    std::string layout = simtest::kJunction;
    size_t at = layout.find("switch 3 at 102 up normal 103 reverse 201");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) layout.insert(layout.find('\n', at), " time 2");
    return layout;
  }
  void SetUp() override {
    bool newLayout = false;
    pub.Update(1, &newLayout);
  }

  simtest::Sim t{Layout()};
  Publisher pub{*t.s};
};

// Points with an operating time are shown moving, towards the lie they will have, until
// they are detected in place.
TEST_F(ViewSnapshotTimedPoints, MovingPointsAreShownUntilDetected) {
  std::string err;
  ASSERT_TRUE(t.il().Throw(t.Sw(3), true, false, &err)) << err;
  std::string d = Update(pub, 2);
  EXPECT_TRUE(Has(d, "\"3\":{\"lie\":\"reverse\",\"moving\":true,")) << d;
  EXPECT_NE(sim::view::StatusTable(*t.s).find("3       >reverse -"), std::string::npos);
  t.RunFor(2.5);
  d = Update(pub, 3);
  EXPECT_TRUE(Has(d, "\"3\":{\"lie\":\"reverse\",\"moving\":false,")) << d;
  EXPECT_NE(sim::view::StatusTable(*t.s).find("3       reverse  -"), std::string::npos);
}

// A route over moving points is locked at once but set (RSR) only once they are detected;
// the snapshot's relays read as RELAY reads them all the while.
TEST_F(ViewSnapshotTimedPoints, RouteSetRelayWaitsForThePointsAsRelayReadsIt) {
  ASSERT_TRUE(t.Route(12, 20));
  EXPECT_FALSE(simtest::Relay(t, "12RSR"));
  std::string d = Update(pub, 2);
  EXPECT_TRUE(Has(d, "\"INR\":true,\"RSR\":false,")) << d;
  t.RunFor(2.5);
  EXPECT_TRUE(simtest::Relay(t, "12RSR"));
  d = Update(pub, 3);
  EXPECT_TRUE(Has(d, "\"INR\":true,\"RSR\":true,")) << d;
}

TEST(ViewSnapshot, TheStatusTableListsSignalsSwitchesTracksAndTrains) {
  simtest::Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  t.il().SetHandOccupied(t.Tr(105), true);
  int number = 0;
  std::string err;
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 4, 10, false, sim::PanelState::kRest, &number, &err));
  EXPECT_EQ(sim::view::StatusTable(*t.s),
            "Interlocking " + t.s->LayoutName() +
                "\n"
                "Window restore, train stops tripping\n"
                "\n"
                "signal  aspect    route     fleet\n"
                "12      APPROACH  12-14     no\n"
                "16      STOP      -         no\n"
                "22      STOP      -         no\n"
                "\n"
                "switch  lie      locked    key\n"
                "3       normal   12-14     -\n"
                "5       normal   -         -\n"
                "\n"
                "occupied: 101 105\n"
                "\n"
                "train  track     position  dir   speed    mode    state\n"
                "4      101           0.0 m  up    10.00 m/s manual  moving\n");
}

// A failure shows as "failed": true on its element, and goes with the repair; a dark signal
// shows DARK. The status table gets a line of failures only while there are any.
TEST(ViewSnapshot, FailuresAreShownOnlyWhileThereAreAny) {
  simtest::Sim t;
  Publisher pub(*t.s);
  bool newLayout = false;
  pub.Update(1, &newLayout);
  EXPECT_FALSE(Has(pub.Full(1), "failed")) << pub.Full(1);
  EXPECT_FALSE(Has(sim::view::StatusTable(*t.s), "failed"));

  t.il().FailTrack(t.Tr(103));
  t.il().LoseDetection(t.Sw(5));
  t.il().FailLamp(t.Sig(22));
  std::string d = Update(pub, 2);
  EXPECT_TRUE(Has(d, "\"103\":{\"occupied\":true,\"hand\":false,\"route\":null,\"failed\":true}"))
      << d;
  EXPECT_TRUE(Has(d, "\"held\":false,\"failed\":true}")) << d;
  EXPECT_TRUE(Has(d, "\"22\":{\"aspect\":\"DARK\",")) << d;
  EXPECT_TRUE(Has(sim::view::StatusTable(*t.s),
                  "occupied: 103\nfailed: track 103, points 5, lamp of signal 22\n"))
      << sim::view::StatusTable(*t.s);

  t.il().RepairAll();
  d = Update(pub, 3);
  EXPECT_FALSE(Has(d, "failed")) << d;
  EXPECT_TRUE(Has(d, "\"22\":{\"aspect\":\"STOP\",")) << d;
  EXPECT_FALSE(Has(sim::view::StatusTable(*t.s), "failed"));
}

}  // namespace
