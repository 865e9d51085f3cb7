// The model's building operations: what each adds, the joints and indexes it keeps, and the
// refusals that leave the model as it was.
#include "sim/model/interlocking.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using sim::Interlocking;
using sim::kDown;
using sim::kNone;
using sim::kUp;

// Track 1 up to a switch 3 whose legs are 2 (normal) and 4 (reverse), signal 5 and exit 6.
struct Junction {
  Interlocking il;
  // Indexes returned by the Add calls, not the elements' own numbers: t4 is where track 4 is kept.
  // A refused call gives kNone.
  int t1, t2, t4, sw, sig, ex;
  // The tracks come first because the switch, signal and exit are given their indexes.
  Junction() {
    t1 = il.AddSection(1, 100);
    t2 = il.AddSection(2, 100);
    t4 = il.AddSection(4, 100);
    sw = il.AddSwitch(3, t1, kUp, t2, t4, 0);
    sig = il.AddSignal(5, t1, kUp);
    ex = il.AddExit(6, t2, kUp);
  }
};

TEST(Building, EachElementIsIndexedAndJoined) {
  Junction j;
  ASSERT_NE(j.sw, kNone);
  EXPECT_EQ(j.il.FindSection(4), j.t4);
  EXPECT_EQ(j.il.FindSwitch(3), j.sw);
  EXPECT_EQ(j.il.FindSignal(5), j.sig);
  EXPECT_EQ(j.il.FindExit(6), j.ex);
  // The switch sits at track 1's up end, and both legs lead back to track 1 from their down ends,
  // whichever way the switch lies.
  EXPECT_EQ(j.il.sections()[j.t1].ends[kUp].sw, j.sw);
  EXPECT_EQ(j.il.sections()[j.t2].ends[kDown].next, j.t1);
  EXPECT_EQ(j.il.sections()[j.t4].ends[kDown].next, j.t1);
  EXPECT_EQ(j.il.sections()[j.t1].ends[kUp].signal, j.sig);
  EXPECT_EQ(j.il.sections()[j.t2].ends[kUp].exit, j.ex);
  // A new switch lies normal, so going up from track 1 leads to track 2, not 4.
  EXPECT_EQ(j.il.Next(j.t1, kUp), j.t2);
  // The last figure of the switch entry is a place in the route's track list: 0 is track 2, where
  // the switch is released.
  int r = j.il.AddRoute(j.sig, j.ex, {j.t2}, {{j.sw, false, 0}});
  ASSERT_NE(r, kNone);
  EXPECT_EQ(j.il.signals()[j.sig].routes, std::vector<int>{r});
  EXPECT_EQ(j.il.RouteName(r), "5-6");
}

TEST(Building, RefusalsLeaveTheModelAsItWas) {
  struct Case {
    const char *what;
    // Makes the bad call on a junction and answers true when it was refused.
    std::function<bool(Junction &)> refused;
  };
  const Case cases[] = {
      {"a track number twice", [](Junction &j) { return j.il.AddSection(2, 5) == kNone; }},
      {"a switch number twice",
       [](Junction &j) { return j.il.AddSwitch(3, j.t2, kUp, j.t1, j.t4, 0) == kNone; }},
      {"a second switch at one end",
       [](Junction &j) {
         // Two unused tracks as legs leave the taken end as the one reason to refuse.
         int t8 = j.il.AddSection(8, 10), t9 = j.il.AddSection(9, 10);
         return j.il.AddSwitch(7, j.t1, kUp, t8, t9, 0) == kNone;
       }},
      {"a switch leg to its own track",
       [](Junction &j) { return j.il.AddSwitch(7, j.t2, kUp, j.t2, j.t4, 0) == kNone; }},
      {"a link past a switch to another track",
       [](Junction &j) { return !j.il.Link(j.t1, j.il.AddSection(8, 10)); }},
      {"a link to itself", [](Junction &j) { return !j.il.Link(j.t2, j.t2); }},
      {"a second signal at one end",
       [](Junction &j) { return j.il.AddSignal(7, j.t1, kUp) == kNone; }},
      {"a signal number twice", [](Junction &j) { return j.il.AddSignal(5, j.t2, kUp) == kNone; }},
      {"a second exit at one end", [](Junction &j) { return j.il.AddExit(8, j.t2, kUp) == kNone; }},
      {"a signal on no track", [](Junction &j) { return j.il.AddSignal(7, 99, kUp) == kNone; }},
      {"a route with no track",
       [](Junction &j) { return j.il.AddRoute(j.sig, j.ex, {}, {}) == kNone; }},
      {"a route releasing a switch beyond its end",
       [](Junction &j) {
         // The list has one track, so its only valid place is 0.
         return j.il.AddRoute(j.sig, j.ex, {j.t2}, {{j.sw, false, 1}}) == kNone;
       }},
      {"an approach not starting at the signal",
       [](Junction &j) { return !j.il.SetApproach(j.sig, {j.t2}, 10); }},
      {"a track placed twice",
       [](Junction &j) {
         // The first placing must succeed, and its x must outlast the refused second one.
         return j.il.PlaceSection(j.t1, 1, 2) && !j.il.PlaceSection(j.t1, 3, 4) &&
                j.il.sections()[j.t1].place.x == 1;
       }},
  };
  for (const Case &c : cases) {
    // A fresh junction for each case keeps one case's tracks from deciding the next.
    Junction j;
    EXPECT_TRUE(c.refused(j)) << c.what;
    // Tracks are not counted, since some cases add tracks 8 and 9 before the call that is refused.
    EXPECT_EQ(j.il.switches().size(), 1u) << c.what;
    EXPECT_EQ(j.il.signals().size(), 1u) << c.what;
    EXPECT_EQ(j.il.exits().size(), 1u) << c.what;
    EXPECT_TRUE(j.il.routes().empty()) << c.what;
    EXPECT_EQ(j.il.sections()[j.t1].ends[kUp].sw, j.sw) << c.what;
    EXPECT_EQ(j.il.sections()[j.t2].ends[kDown].next, j.t1) << c.what;
    // A link refused only after it was half made would leave a neighbour here.
    EXPECT_EQ(j.il.sections()[j.t2].ends[kUp].next, kNone) << c.what;
    EXPECT_FALSE(j.il.signals()[j.sig].approachLocking) << c.what;
  }
}

}  // namespace
