// The rules the explorer derives from a layout: the route table and the conflict table.
#include "tools/explore/rules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

using explore::Rules;

std::string Source(const std::string &path) { return std::string(QELCO_SOURCE_DIR) + "/" + path; }

int Route(const Rules &r, const std::string &name) {
  for (size_t i = 0; i < r.routes.size(); i++)
    if (r.RouteName((int)i) == name) return (int)i;
  ADD_FAILURE() << "no route " << name;
  return 0;
}

// Two routes conflict when they share a signal, a section or a switch in different positions,
// and for no other reason; the reason names each.
TEST(ExploreRules, ConflictTable) {
  const char *const kJunction = "examples/junction.lay";
  const char *const kShared = "tests/explore/layouts/shared_switch.lay";
  const struct {
    const char *layout, *a, *b, *why;
  } cases[] = {
      {kJunction, "12-14", "12-20", "signal 12, track 102, switch 3"},
      {kJunction, "16-18", "22-18", "track 104, track 105, switch 5"},
      {kJunction, "16-24", "16-18", "signal 16, track 104"},
      {kJunction, "22-24", "16-24", "track 104, switch 5"},
      {kJunction, "12-14", "16-18", ""},
      {kJunction, "12-20", "22-24", ""},
      // Points in track 2 that neither route runs over: the switch alone.
      {kShared, "15-6", "17-2", "switch 1"},
      {kShared, "15-6", "13-2", ""},
  };
  for (const auto &c : cases) {
    Rules r;
    std::string err;
    ASSERT_TRUE(explore::ReadRules(Source(c.layout), &r, &err)) << err;
    int a = Route(r, c.a), b = Route(r, c.b);
    EXPECT_EQ(r.Why(a, b), c.why) << c.a << " " << c.b;
    EXPECT_EQ(r.Conflict(a, b), *c.why != 0) << c.a << " " << c.b;
    EXPECT_EQ(r.Conflict(b, a), *c.why != 0) << c.b << " " << c.a;
    EXPECT_FALSE(r.Conflict(a, a));
  }
}

// Overlaps, flank points and crossings add conflicts: an overlap lies in the path or the
// overlap of another route (a route set on from its exit may share it), a switch is needed the
// other way by a path, an overlap or a flank, two routes use the two sides of a diamond.
TEST(ExploreRules, ConflictTableOfTheStation) {
  Rules r;
  std::string err;
  ASSERT_TRUE(explore::ReadRules(Source("examples/station.lay"), &r, &err)) << err;
  ASSERT_EQ(r.routes.size(), 7u);
  const struct {
    const char *a, *b, *why;
  } cases[] = {
      {"10-18", "40-18", "track 103, switch 9, overlap track 104, switch 7"},
      {"10-18", "40-42", ""},
      {"10-18", "12-16", ""},
      {"10-18", "12-20", "switch 3"},
      {"40-18", "12-20", "switch 3"},
      {"12-16", "50-52", "crossing 105/502"},
      {"40-18", "40-42", "signal 40, track 402, switch 7, switch 9"},
      {"10-14", "40-18", ""},
      {"10-18", "10-14", "signal 10, track 102, switch 1"},
      {"10-14", "50-52", ""},
  };
  for (const auto &c : cases) {
    int a = Route(r, c.a), b = Route(r, c.b);
    EXPECT_EQ(r.Why(a, b), c.why) << c.a << " " << c.b;
    EXPECT_EQ(r.Conflict(a, b), *c.why != 0) << c.a << " " << c.b;
    EXPECT_EQ(r.Conflict(b, a), *c.why != 0) << c.b << " " << c.a;
  }
  const explore::ExitRule &x18 = r.exits[r.routes[Route(r, "10-18")].exit];
  ASSERT_TRUE(x18.hasOverlap);
  ASSERT_EQ(x18.overlap.size(), 1u);
  EXPECT_EQ(r.sections[x18.overlap[0]].number, 104);
  ASSERT_EQ(x18.overlapSwitches.size(), 1u);
  EXPECT_EQ(r.switches[x18.overlapSwitches[0].sw].number, 3);
  EXPECT_EQ(x18.overlapRelease, 30);
  EXPECT_EQ(r.exits[r.routes[Route(r, "10-14")].exit].release, 60);
  const explore::RouteRule &r1018 = r.routes[Route(r, "10-18")];
  ASSERT_EQ(r1018.flank.size(), 1u);
  EXPECT_EQ(r.switches[r1018.flank[0].sw].number, 7);
  EXPECT_FALSE(r1018.flank[0].reverse);
}

// The route table as the file gives it, and the switch freed with the section holding its
// points (the first route section when the points lie in the signal's own section).
TEST(ExploreRules, RoutesSwitchesAndApproachLocking) {
  Rules r;
  std::string err;
  ASSERT_TRUE(explore::ReadRules(Source("examples/approach.lay"), &r, &err)) << err;
  const explore::RouteRule &rt = r.routes[Route(r, "12-20")];
  ASSERT_EQ(rt.sections.size(), 3u);
  EXPECT_EQ(r.sections[rt.sections[0]].number, 102);
  ASSERT_EQ(rt.switches.size(), 1u);
  EXPECT_EQ(r.switches[rt.switches[0].sw].number, 3);
  EXPECT_TRUE(rt.switches[0].reverse);
  EXPECT_EQ(rt.switches[0].holder, 0);
  EXPECT_EQ(r.longestThrow, 6);
  EXPECT_TRUE(r.signals[rt.signal].approachLocked);
  EXPECT_EQ(r.signals[rt.signal].release, 60);
  EXPECT_EQ(r.signals[rt.signal].approach.size(), 2u);
}

// The matrix marks each conflicting pair both ways and lists the reasons once.
TEST(ExploreRules, ConflictText) {
  Rules r;
  std::string err;
  ASSERT_TRUE(explore::ReadRules(Source("examples/junction.lay"), &r, &err)) << err;
  r.path = "examples/junction.lay";
  std::string text = explore::ConflictText(r);
  EXPECT_NE(text.find("\n1 12-14 \\X....\n2 12-20 X\\....\n3 16-24 ..\\XXX\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n12-14 and 12-20: signal 12, track 102, switch 3\n"), std::string::npos);
  EXPECT_EQ(text.find("12-20 and 12-14"), std::string::npos);
}

// A layout that does not load is refused with the loader's own file:line message.
TEST(ExploreRules, RefusesALayoutThatDoesNotLoad) {
  char dir[] = "/tmp/explore-rules.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/bad.lay";
  std::ofstream(path) << "section 1 100\nroute 1 2 via 1\n";
  Rules r;
  std::string err;
  EXPECT_FALSE(explore::ReadRules(path, &r, &err));
  EXPECT_EQ(err, path + ":2: no signal 1 declared before here");
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
