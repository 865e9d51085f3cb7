// The live view's parts that need no network: the request checks, the drawing, the snapshot
// and its diffs, the status table and the page's actions, on the test junction.
#include "sim/automation/objects.h"
#include "sim/layout/loader.h"
#include "sim/view/actions.h"
#include "sim/view/guard.h"
#include "sim/view/schematic.h"
#include "sim/view/snapshot.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using sim::view::Publisher;
using sim::view::Stroke;

TEST(ViewGuard, HostMustNameTheLoopbackAddressAndPort) {
  const struct {
    const char *host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:8080", true},     {"localhost:8080", true},
      {"LocalHost:8080", true},     {"[::1]:8080", true},
      {"127.0.0.1", false},         {"127.0.0.1:8081", false},
      {"evil.example:8080", false}, {"localhost.evil:8080", false},
      {"127.0.0.1:80800", false},   {"", false},
      {"x127.0.0.1:8080", false},   {":8080", false},
  };
  for (const auto &c : cases) EXPECT_EQ(sim::view::HostAllowed(c.host, 8080), c.ok) << c.host;
  EXPECT_FALSE(sim::view::HostAllowed(nullptr, 8080));
}

TEST(ViewGuard, OriginMustBeThePagesOwn) {
  const struct {
    const char *origin, *host;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://localhost:8080", "localhost:8080", true},
      {"http://localhost:8080", "127.0.0.1:8080", false},  // another origin, same machine
      {"http://evil.example", "127.0.0.1:8080", false},
      {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080", "evil.example:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"", "127.0.0.1:8080", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sim::view::OriginAllowed(c.origin, c.host, 8080), c.ok) << c.origin << " " << c.host;
  EXPECT_FALSE(sim::view::OriginAllowed(nullptr, "127.0.0.1:8080", 8080));
}

TEST(ViewGuard, TheSecretIsTheFirstPathSegment) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string path;
    bool ok;
    const char *rest;
  } cases[] = {
      {"/" + secret + "/", true, ""},
      {"/" + secret, true, ""},
      {"/" + secret + "/app.js", true, "app.js"},
      {"/" + secret + "x/", false, ""},
      {"/" + secret.substr(0, 31) + "/", false, ""},
      {"/", false, ""},
      {"/app.js", false, ""},
      {"//" + secret + "/", false, ""},
      {secret + "/", false, ""},
  };
  for (const auto &c : cases) {
    std::string rest = "unset";
    EXPECT_EQ(sim::view::StripSecret(c.path.c_str(), secret, &rest), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(rest, c.rest) << c.path;
    }
  }
  std::string rest;
  EXPECT_FALSE(sim::view::StripSecret("/", "", &rest));
}

TEST(ViewGuard, SecretsAre128RandomBits) {
  std::string a = sim::view::NewSecret(), b = sim::view::NewSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// ---- Drawing -----------------------------------------------------------------------------

std::map<int, Stroke> Strokes(const sim::Interlocking &il) {
  std::vector<Stroke> v = sim::view::DrawSections(il);
  std::map<int, Stroke> out;
  for (size_t i = 0; i < v.size(); i++) out[il.sections()[i].number] = v[i];
  return out;
}

// No two strokes on one row overlap.
void ExpectNoOverlap(const std::vector<Stroke> &v) {
  std::vector<Stroke> sorted = v;
  std::sort(sorted.begin(), sorted.end(), [](const Stroke &a, const Stroke &b) {
    return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
  });
  for (size_t i = 1; i < sorted.size(); i++)
    if (sorted[i].y1 == sorted[i - 1].y1) {
      ASSERT_LE(sorted[i - 1].x2, sorted[i].x1) << "overlap on row y=" << sorted[i].y1;
    }
}

TEST(ViewSchematic, TheJunctionRunsUpLeftToRightWithItsLegsBeside) {
  simtest::Sim t;
  auto k = Strokes(t.il());
  // The main line is one row, in order.
  for (int n : {102, 103, 104, 105}) EXPECT_EQ(k[n].y1, k[101].y1) << n;
  for (auto pair : {std::make_pair(101, 102), {102, 103}, {103, 104}, {104, 105}})
    EXPECT_LT(k[pair.first].x2, k[pair.second].x1) << pair.first << "-" << pair.second;
  // The branch leaves switch 3 on a row of its own and runs on from it.
  EXPECT_NE(k[201].y1, k[101].y1);
  EXPECT_EQ(k[202].y1, k[201].y1);
  EXPECT_GT(k[201].x1, k[102].x2);
  // The siding ends where it joins 104, not at the far left.
  EXPECT_NE(k[203].y1, k[101].y1);
  EXPECT_LT(k[203].x2, k[104].x1);
  EXPECT_GT(k[203].x1, k[101].x2);
  ExpectNoOverlap(sim::view::DrawSections(t.il()));
}

TEST(ViewSchematic, PlacedSectionsStandWhereTheFileSays) {
  std::string err;
  auto il = sim::ParseLayout(std::string(simtest::kJunction) + "place section 203 10 -3\n", "p.lay",
                             &err);
  ASSERT_TRUE(il) << err;
  auto k = Strokes(*il);
  EXPECT_EQ(k[203].x1, 10 * sim::view::kGridCell);
  EXPECT_EQ(k[203].y1, -3 * sim::view::kGridCell);
  EXPECT_GT(k[203].x2, k[203].x1);
}

TEST(ViewSchematic, ALoopOfTrackAndAGeneratedLineAreDrawn) {
  std::string err;
  auto loop = sim::ParseLayout(
      "section 1 100\nsection 2 100\nsection 3 100\nlink 1 2\nlink 2 3\nlink 3 1\n", "l.lay", &err);
  ASSERT_TRUE(loop) << err;
  auto k = Strokes(*loop);
  EXPECT_LT(k[1].x2, k[2].x1);
  EXPECT_LT(k[2].x2, k[3].x1);

  // Passing loops in a line, as bench/layout_gen writes them: one main row, loops beside it.
  std::string text;
  const int blocks = 200;
  for (int j = 0; j < blocks; j++) {
    int p = 5 * j + 1, m = p + 1, l = p + 2, q = p + 3, e = p + 4;
    for (int s : {p, m, l, q, e}) text += "section " + std::to_string(s) + " 200\n";
    if (j) text += "link " + std::to_string(p - 1) + " " + std::to_string(p) + "\n";
    text += "switch " + std::to_string(4 * j + 1) + " at " + std::to_string(p) + " up normal " +
            std::to_string(m) + " reverse " + std::to_string(l) + "\n";
    text += "switch " + std::to_string(4 * j + 3) + " at " + std::to_string(q) + " down normal " +
            std::to_string(m) + " reverse " + std::to_string(l) + "\n";
    text += "link " + std::to_string(q) + " " + std::to_string(e) + "\n";
  }
  auto line = sim::ParseLayout(text, "g.lay", &err);
  ASSERT_TRUE(line) << err;
  std::vector<Stroke> v = sim::view::DrawSections(*line);
  ExpectNoOverlap(v);
  std::map<double, int> rows;
  for (const Stroke &s : v) rows[s.y1]++;
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], blocks * 4);
}

// ---- Snapshot and diffs ------------------------------------------------------------------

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

// Points with an operating time are shown moving, towards the lie they will have, until
// they are detected in place.
TEST(ViewSnapshot, MovingPointsAreShownUntilDetected) {
  std::string layout = simtest::kJunction;
  size_t at = layout.find("switch 3 at 102 up normal 103 reverse 201");
  ASSERT_NE(at, std::string::npos);
  layout.insert(layout.find('\n', at), " time 2");
  simtest::Sim t(layout);
  Publisher pub(*t.s);
  bool newLayout = false;
  pub.Update(1, &newLayout);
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
TEST(ViewSnapshot, RouteSetRelayWaitsForThePointsAsRelayReadsIt) {
  std::string layout = simtest::kJunction;
  size_t at = layout.find("switch 3 at 102 up normal 103 reverse 201");
  ASSERT_NE(at, std::string::npos);
  layout.insert(layout.find('\n', at), " time 2");
  simtest::Sim t(layout);
  Publisher pub(*t.s);
  bool newLayout = false;
  pub.Update(1, &newLayout);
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

// ---- Actions -----------------------------------------------------------------------------

class ViewActions : public ::testing::Test {
 protected:
  ViewActions() : app_(sim::NewApplication(t_.s)) {}
  ~ViewActions() override { app_->Release(); }
  sim::view::ActionResult Run(const std::string &line) { return sim::view::RunAction(app_, line); }
  simtest::Sim t_;
  IDispatch *app_;
};

TEST_F(ViewActions, ClicksGoThroughTheAutomationMembersAndAreLogged) {
  auto r = Run("Signal 12 Initiate");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.answer);
  EXPECT_TRUE(Run("ExitLight 14 Exit").ok);
  EXPECT_TRUE(simtest::Relay(t_, "12RSR"));
  EXPECT_TRUE(Run("Track 105 Occupied 1").ok);
  EXPECT_TRUE(t_.il().sections()[t_.Tr(105)].handOccupied);
  EXPECT_TRUE(Run("Switch 5 Throw 1 1").ok);
  EXPECT_TRUE(simtest::Relay(t_, "5HK"));
  EXPECT_TRUE(Run("App Window maximize").ok);
  EXPECT_EQ(t_.s->WindowState(), "maximize");
  EXPECT_TRUE(Run("Signal 16 FullSigWin 1").ok);
  EXPECT_TRUE(t_.il().signals()[t_.Sig(16)].fullWindow);
  const std::vector<std::string> &log = t_.log;
  for (const char *line : {"exit 14 pressed: route from signal 12 set", "occupy track 105",
                           "switch 5 reverse, key held", "window: maximize"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST_F(ViewActions, TheModelsRefusalsComeBackAsTheirText) {
  ASSERT_TRUE(Run("Signal 12 Initiate").ok);
  ASSERT_TRUE(Run("ExitLight 14 Exit").ok);
  auto r = Run("Switch 3 Throw 1 0");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Switch 3 is locked in route 12-14");
  r = Run("Signal 99 Initiate");
  EXPECT_EQ(r.error, "No signal 99 in the loaded interlocking");
  r = Run("Train 7 Halt");
  EXPECT_EQ(r.error, "No train 7 in the simulation");
  r = Run("Train 7 Speed 1e-320");  // a subnormal speed is a speed: the train is what is missing
  EXPECT_EQ(r.error, "No train 7 in the simulation");
  EXPECT_EQ(Run("Signal 16 Initiate").answer, true);
}

TEST_F(ViewActions, OnlyTheTableOfActionsCanBeCalled) {
  const struct {
    const char *line, *error;
  } cases[] = {
      {"", "malformed action"},
      {"Signal", "malformed action"},
      {"App QUIT", "unknown action"},
      {"App Load /etc/passwd", "unknown action"},
      {"Signal 12 Aspect", "unknown action"},
      {"signal 12 Initiate", "unknown action"},
      {"Signal x Initiate", "malformed element number"},
      {"Signal 0 Initiate", "malformed element number"},
      {"Signal 12 Initiate now", "wrong number of arguments"},
      {"Switch 3 Throw 1", "wrong number of arguments"},
      {"Switch 3 Throw 2 0", "malformed argument"},
      {"Train 1 Speed nan", "malformed argument"},
      {"Train 1 Panel a/b", "malformed argument"},
      {"App Window max imize", "wrong number of arguments"},
  };
  for (const auto &c : cases) {
    auto r = Run(c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.error, c.error) << c.line;
  }
  EXPECT_EQ(t_.s->WindowState(), "restore");
}

}  // namespace
