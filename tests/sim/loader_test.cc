// The layout loader: the demo layout, every kind of bad input with its file and line, and
// files that are not layouts at all.
#include "sim/layout/loader.h"

#include "platform/files.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

const char kHead[] =
    "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\n"
    "link 1 2\nswitch 3 at 2 up normal 3 reverse 4\nsignal 10 at 1 up\nexit 20 at 3 up\n";

// The route count is exact while the other counts are lower bounds, so the example may gain track
// or signals without breaking this test, but a new route means changing the 6. If the example
// cannot be opened, the text is empty and the parser answers "junction.lay:1: the layout declares
// no track", which the first assertion prints.
TEST(Loader, DemoLayoutLoads) {
  std::ifstream in(std::string(QELCO_SOURCE_DIR) + "/examples/junction.lay");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string err;
  auto il = sim::ParseLayout(text, "junction.lay", &err);
  ASSERT_TRUE(il) << err;
  EXPECT_GE(il->signals().size(), 3u);
  EXPECT_GE(il->switches().size(), 2u);
  EXPECT_GE(il->exits().size(), 4u);
  EXPECT_GE(il->sections().size(), 8u);
  EXPECT_EQ(il->routes().size(), 6u);
}

TEST(Loader, BadInputNamesFileAndLine) {
  struct Case {
    std::string text, err;
  } cases[] = {
      {"", "x.lay:1: the layout declares no track"},
      {"# only\n\n", "x.lay:2: the layout declares no track"},
      {"track 1 100\n",
       "x.lay:1: expected section, link, switch, signal, exit, route, approach, overlap, crossing "
       "or place, found 'track'"},
      {"section x 100\n", "x.lay:1: expected a track number, found 'x'"},
      {"section 0 100\n", "x.lay:1: track number must be from 1 to 999999999, found 0"},
      {"section 1234567890 100\n",
       "x.lay:1: track number must be from 1 to 999999999, found 1234567890"},
      {"section -3 100\n", "x.lay:1: track number must be from 1 to 999999999, found -3"},
      {"section 1\n", "x.lay:1: expected a length in metres, found the end of the line"},
      {"section 1 ten\n", "x.lay:1: expected a length in metres, found 'ten'"},
      // A token is quoted to 40 characters.
      {"section 1 " + std::string(41, 'w') + "\n",
       "x.lay:1: expected a length in metres, found '" + std::string(40, 'w') + "...'"},
      {"section 1 inf\n", "x.lay:1: expected a length in metres, found 'inf'"},
      {"section 1 0\n", "x.lay:1: section length must be from 1 to 1000000 m, found 0"},
      {"section 1 0.99\n", "x.lay:1: section length must be from 1 to 1000000 m, found 0.99"},
      {"section 1 0.00001\n", "x.lay:1: section length must be from 1 to 1000000 m, found 0.00001"},
      {"section 1 -5\n", "x.lay:1: section length must be from 1 to 1000000 m, found -5"},
      {"section 1 1e9\n", "x.lay:1: section length must be from 1 to 1000000 m, found 1e9"},
      {"section 1 1e999\n", "x.lay:1: section length must be from 1 to 1000000 m, found 1e999"},
      {"section 1 1000000.5\n",
       "x.lay:1: section length must be from 1 to 1000000 m, found 1000000.5"},
      {"section 1 10 extra\n", "x.lay:1: unexpected 'extra' at the end of the line"},
      {"section 1 10\nsection 1 20\n", "x.lay:2: track 1 declared twice"},
      {"section 1 10\nlink 1 9\n", "x.lay:2: no track 9 declared before here"},
      {"section 1 10\nlink 1 1\n", "x.lay:2: a track cannot be linked to itself"},
      {"section 1 1\nsection 2 1\nsection 3 1\nlink 1 2\nlink 1 3\n",
       "x.lay:5: the up end of track 1 is already joined to track 2"},
      {std::string(kHead) + "switch 4 at 1 up normal 2 reverse 3\n",
       "x.lay:9: switch numbers are odd, found 4"},
      {std::string(kHead) + "switch 5 at 2 sideways normal 3 reverse 4\n",
       "x.lay:9: expected 'up' or 'down', found 'sideways'"},
      {std::string(kHead) + "switch 5 at 2 up normal 3 reverse 4\n",
       "x.lay:9: the up end of track 2 already has switch 3"},
      {std::string(kHead) + "signal 10 at 2 up\n", "x.lay:9: signal 10 declared twice"},
      {std::string(kHead) + "signal 0 at 2 up\n",
       "x.lay:9: signal number must be from 1 to 999999999, found 0"},
      {std::string(kHead) + "section 5 10\nlink 2 5\n",
       "x.lay:10: the up end of track 2 is divided by switch 3, which does not lead to track 5"},
      {"section 1 1\nsection 2 1\nsection 3 1\nsection 4 1\nlink 1 2\n"
       "switch 3 at 1 up normal 3 reverse 4\n",
       "x.lay:6: the up end of track 1 is already joined to track 2"},
      {std::string(kHead) + "route 10 20 via 2 2 3 switches 3N\n",
       "x.lay:9: route 10-20 passes track 2 twice"},
      {std::string(kHead) + "route 10 20 via 2 3 switches 3N 3n\n",
       "x.lay:9: route 10-20 gives switch 3 twice"},
      {std::string(kHead) + "signal 11 at 1 up\n",
       "x.lay:9: the up end of track 1 already has signal 10"},
      {std::string(kHead) + "exit 21 at 4 up\n", "x.lay:9: exit light numbers are even, found 21"},
      {std::string(kHead) + "route 11 20 via 2 3 switches 3N\n",
       "x.lay:9: no signal 11 declared before here"},
      {std::string(kHead) + "route 10 22 via 2 3 switches 3N\n",
       "x.lay:9: no exit light 22 declared before here"},
      {std::string(kHead) + "route 10 20 via 2 3\n",
       "x.lay:9: route 10-20 passes switch 3 but does not give its position"},
      {std::string(kHead) + "route 10 20 via 2 3 switches 3R\n",
       "x.lay:9: route 10-20 needs switch 3N to reach track 3"},
      {std::string(kHead) + "route 10 20 via 2 4 switches 3R\n",
       "x.lay:9: route 10-20 ends at the up end of track 4 but exit light 20 is not there"},
      {std::string(kHead) + "route 10 20 via 3\n",
       "x.lay:9: route 10-20: the up end of track 1 does not lead to track 3"},
      {std::string(kHead) + "route 10 20 via 2 3 switches 3\n",
       "x.lay:9: expected a switch position such as 3N, found '3'"},
      {std::string(kHead) + "route 10 20 via 2 3 switches\n",
       "x.lay:9: expected a switch position such as 3N, found the end of the line"},
      {std::string(kHead) + "route 10 20 via switches 3N\n",
       "x.lay:9: route 10-20 needs at least one track after 'via'"},
      {std::string(kHead) + "route 10 20 via 2 3 switches 3N\nroute 10 20 via 2 3 switches 3N\n",
       "x.lay:10: route 10-20 declared twice"},
      {std::string(kHead) + "place signal 11 1 1\n", "x.lay:9: no signal 11 declared before here"},
      {std::string(kHead) + "place track 1 1 1\n",
       "x.lay:9: expected section, switch, signal or exit, found 'track'"},
      {std::string(kHead) + "place exit 21 1 1\n",
       "x.lay:9: no exit light 21 declared before here"},
      {std::string(kHead) + "place section 1 x 1\n",
       "x.lay:9: expected a grid position from -1000000 to 1000000, found 'x'"},
      {std::string(kHead) + "place section 1 1 2e7\n",
       "x.lay:9: expected a grid position from -1000000 to 1000000, found '2e7'"},
      {std::string(kHead) + "place section 1 1\n",
       "x.lay:9: expected a grid position, found the end of the line"},
      {std::string(kHead) + "place section 1 1 1 1\n",
       "x.lay:9: unexpected '1' at the end of the line"},
      {std::string(kHead) + "place switch 3 1 1\nplace switch 3 2 2\n",
       "x.lay:10: switch 3 placed twice"},
      {std::string(kHead) + "approach 11\n", "x.lay:9: no signal 11 declared before here"},
      {std::string(kHead) + "approach 10\napproach 10 release 5\n",
       "x.lay:10: approach of signal 10 declared twice"},
      {std::string(kHead) + "approach 10 via\n",
       "x.lay:9: approach of signal 10 needs at least one track after 'via'"},
      {std::string(kHead) + "approach 10 via release 5\n",
       "x.lay:9: approach of signal 10 needs at least one track after 'via'"},
      {std::string(kHead) + "approach 10 via 1\n",
       "x.lay:9: approach of signal 10 names track 1 twice"},
      {std::string(kHead) + "approach 10 via 9\n", "x.lay:9: no track 9 declared before here"},
      {std::string(kHead) + "approach 10 via 2\n",
       "x.lay:9: approach of signal 10: track 2 does not lead up to the signal"},
      {std::string(kHead) + "section 5 1\nlink 5 1\napproach 10 via 5 4\n",
       "x.lay:11: approach of signal 10: track 4 does not lead up to the signal"},
      {std::string(kHead) + "section 5 1\nsection 6 1\napproach 10 via 5 6\nlink 5 1\n",
       "x.lay:11: approach of signal 10: track 6 does not lead up to the signal"},
      {std::string(kHead) + "section 5 1\nsection 6 1\nlink 6 5\nlink 5 1\nsignal 12 at 5 down\n"
                            "approach 12 via 1 2 6\n",
       "x.lay:14: approach of signal 12: track 6 does not lead down to the signal"},
      {std::string(kHead) + "approach 10 release 4000\n",
       "x.lay:9: time release must be from 0 to 3600 s, found 4000"},
      {std::string(kHead) + "approach 10 release -1\n",
       "x.lay:9: time release must be from 0 to 3600 s, found -1"},
      {std::string(kHead) + "approach 10 release soon\n",
       "x.lay:9: expected a time in seconds, found 'soon'"},
      {std::string(kHead) + "approach 10 soon\n", "x.lay:9: expected 'release', found 'soon'"},
      {std::string(kHead) + "approach 10 release 5 6\n",
       "x.lay:9: unexpected '6' at the end of the line"},
      {"section 1 1\nsection 2 1\nsection 3 1\nswitch 3 at 1 up normal 2 reverse 3 time 601\n",
       "x.lay:4: switch operating time must be from 0 to 600 s, found 601"},
      {"section 1 1\nsection 2 1\nsection 3 1\nswitch 3 at 1 up normal 2 reverse 3 time\n",
       "x.lay:4: expected a time in seconds, found the end of the line"},
      {"section 1 1\nsection 2 1\nsection 3 1\nswitch 3 at 1 up normal 2 reverse 3 speed 4\n",
       "x.lay:4: expected 'time', found 'speed'"},
      {"section 1 10\r\nsection \x01\xff 10\r\n",
       "x.lay:2: expected a track number, found '\\x01\\xFF'"},
  };
  for (const Case &c : cases) {
    std::string err;
    EXPECT_EQ(sim::ParseLayout(c.text, "x.lay", &err), nullptr) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST(Loader, CommentsAndCarriageReturnsAreIgnored) {
  std::string err;
  auto il = sim::ParseLayout(
      std::string(kHead) + "route 10 20 via 2 3 switches 3N   # main line\r\n", "x.lay", &err);
  ASSERT_TRUE(il) << err;
  ASSERT_EQ(il->routes().size(), 1u);
  // A switch list runs to the end of the line, so a comment that was not cut off would be read as
  // more positions. One entry, 3N, shows that the list ended where the comment began.
  EXPECT_EQ(il->routes()[0].switches.size(), 1u);
}

// Parses the same route from lower-case and from mixed-case text and compares the results. Both
// texts declare the same tracks in the same order, which is what makes the two section lists
// comparable.
TEST(Loader, WordsInAnyCaseMeanTheSame) {
  std::string err;
  auto lower =
      sim::ParseLayout(std::string(kHead) + "route 10 20 via 2 3 switches 3N\n", "x.lay", &err);
  ASSERT_TRUE(lower) << err;
  auto upper = sim::ParseLayout(
      "SECTION 1 100\nSection 2 100\nsection 3 100\nsection 4 100\nLINK 1 2\n"
      "SWITCH 3 AT 2 UP NORMAL 3 REVERSE 4\nSignal 10 At 1 Up\nEXIT 20 at 3 uP\n"
      "ROUTE 10 20 VIA 2 3 SWITCHES 3n\nPLACE SIGNAL 10 1 2\n",
      "x.lay", &err);
  ASSERT_TRUE(upper) << err;
  ASSERT_EQ(upper->routes().size(), 1u);
  EXPECT_EQ(upper->routes()[0].sections, lower->routes()[0].sections);
  ASSERT_EQ(upper->routes()[0].switches.size(), 1u);
  // The position letter may be in either case too: '3n' means normal, so reverse is false.
  EXPECT_FALSE(upper->routes()[0].switches[0].reverse);
  EXPECT_EQ(upper->switches()[0].end, sim::kUp);
  EXPECT_TRUE(upper->signals()[0].place.set);
}

// A link along a switch leg names the same joint as the leg: accepted either way round.
TEST(Loader, LinkAlongASwitchLegIsTheSameJoint) {
  // The texts differ only in whether the link or the switch is read first. Both are accepted
  // because track 2 is a leg of switch 3; the table of bad input has a link followed by a switch
  // with the linked track on neither leg, and that is refused.
  const char *orders[] = {
      "section 1 10\nsection 2 10\nsection 3 10\nlink 1 2\nswitch 3 at 1 up normal 2 reverse 3\n",
      "section 1 10\nsection 2 10\nsection 3 10\nswitch 3 at 1 up normal 2 reverse 3\nlink 1 2\n",
  };
  for (const char *text : orders) {
    std::string err;
    auto il = sim::ParseLayout(text, "x.lay", &err);
    ASSERT_TRUE(il) << err;
    // Index 0 is section 1, the first declared. The switch alone holds the joint: sw is 0, the
    // index of switch 3 and not its number, and next is kNone even when the link was read first.
    const sim::SectionEnd &e = il->sections()[0].ends[sim::kUp];
    EXPECT_EQ(e.sw, 0) << text;
    EXPECT_EQ(e.next, sim::kNone) << text;
    // Going up from section 1 gives index 1, which is section 2, so the way on is found through
    // the switch's normal leg although next is empty.
    EXPECT_EQ(il->Next(0, sim::kUp), 1) << text;
  }
}

TEST(Loader, ApproachLockingAndOperatingTimesAreRead) {
  std::string err;
  auto il = sim::ParseLayout(simtest::Example("approach.lay"), "approach.lay", &err);
  ASSERT_TRUE(il) << err;
  const sim::Signal &g12 = il->signals()[il->FindSignal(12)];
  EXPECT_TRUE(g12.approachLocking);
  // The list holds section indices, not track numbers, and its order counts: 101 must come before
  // 100.
  EXPECT_EQ(g12.approach, (std::vector<int>{il->FindSection(101), il->FindSection(100)}));
  EXPECT_EQ(g12.approachRelease, 60);
  const sim::Signal &g16 = il->signals()[il->FindSignal(16)];
  EXPECT_EQ(g16.approach, std::vector<int>{il->FindSection(103)});
  // Compared with the constant and not with a figure, so a change of the default does not break
  // the test.
  EXPECT_EQ(g16.approachRelease, sim::kDefaultApproachRelease);
  EXPECT_FALSE(il->signals()[il->FindSignal(22)].approachLocking);
  EXPECT_EQ(il->switches()[il->FindSwitch(3)].operatingTime, 4);
  EXPECT_EQ(il->switches()[il->FindSwitch(5)].operatingTime, 6);
  // The junction without them: no approach locking, points at once.
  auto plain = sim::ParseLayout(simtest::Example("junction.lay"), "junction.lay", &err);
  ASSERT_TRUE(plain) << err;
  for (const sim::Signal &g : plain->signals()) EXPECT_FALSE(g.approachLocking);
  for (const sim::Switch &w : plain->switches()) EXPECT_EQ(w.operatingTime, 0);
  // In capitals too.
  auto upper = sim::ParseLayout(
      std::string(kHead) + "section 5 100\nlink 5 1\nAPPROACH 10 VIA 5 RELEASE 0.5\n", "x.lay",
      &err);
  ASSERT_TRUE(upper) << err;
  // One half is exact in binary, so plain equality holds; it also shows that a release time keeps
  // its fraction.
  EXPECT_EQ(upper->signals()[0].approachRelease, 0.5);
}

// An approach is what lies behind the signal, however far and through either leg of a switch
// (the joints may come after the approach line); a ring leads to its signal from everywhere.
TEST(Loader, ApproachSectionsLeadToTheSignal) {
  // 'link 5 1' joins the up end of 5 to track 1, so the approach to a signal facing up is found by
  // going down from its track: 1, 5, 6 in the first text. In the second the signal faces down and
  // the approach lies upward. In the third, going down from 1 passes 3 and 2 and comes back to 1,
  // so a search along the joints must remember where it has been or it would not end.
  const char *kLayouts[] = {
      // 6 -> 5 -> 1 |10 ->, with 5 left out of the approach.
      "section 1 100\nsection 5 100\nsection 6 100\nsignal 10 at 1 up\n"
      "approach 10 via 6\nlink 5 1\nlink 6 5\n",
      // Two legs of switch 3 lead down into 2, where signal 10 faces down.
      "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\nlink 1 2\n"
      "switch 3 at 2 up normal 3 reverse 4\nsignal 10 at 2 down\napproach 10 via 3 4\n",
      // A ring of three.
      "section 1 10\nsection 2 10\nsection 3 10\nlink 1 2\nlink 2 3\nlink 3 1\n"
      "signal 10 at 1 up\napproach 10 via 2 3\n",
  };
  for (const char *text : kLayouts) {
    std::string err;
    EXPECT_TRUE(sim::ParseLayout(text, "x.lay", &err)) << text << err;
  }
}

// Numbers too small to hold at full precision are still in range where the range holds them.
// Track 1 runs up into 2 and 3, whose up end switch 3 divides into 4 (normal) and 5; track 6
// lies apart. Signal 10 leads into 2, where exit 20 stands; exit 24 ends the normal leg.
const char kBeyond[] =
    "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\nsection 5 100\n"
    "section 6 100\nlink 1 2\nlink 2 3\nswitch 3 at 3 up normal 4 reverse 5\n"
    "signal 10 at 1 up\nexit 20 at 2 up\nexit 24 at 4 up\n";

TEST(Loader, OverlapsFlanksCrossingsAndReleasesAreRead) {
  std::string err;
  auto il = sim::ParseLayout(std::string(kBeyond) +
                                 "exit 26 at 5 up release 45\n"
                                 "OVERLAP 20 via 3 4 switches 3n release 30\n"
                                 "overlap 24 via 6x\n",
                             "x.lay", &err);
  EXPECT_FALSE(il);
  EXPECT_EQ(err, "x.lay:15: expected a track number, found '6x'");
  il = sim::ParseLayout(std::string(kBeyond) +
                            "exit 26 at 5 up release 45\n"
                            "OVERLAP 20 via 3 4 switches 3n release 30\n"
                            "overlap 26 via 6\n"  // the layout does not join 5 to 6
                            "route 10 20 via 2 flank 3R\n"
                            "crossing 4 6\n",
                        "x.lay", &err);
  EXPECT_FALSE(il);
  EXPECT_EQ(err,
            "x.lay:15: overlap of exit light 26: the up end of track 5 does not lead to track 6");
  il = sim::ParseLayout(std::string(kBeyond) +
                            "exit 26 at 5 up release 45\n"
                            "overlap 20 via 3 4 switches 3N release 30\n"
                            "overlap 24 via 6\n"
                            "link 4 6\n"
                            "route 10 20 via 2\n"
                            "route 10 24 via 2 3 4 switches 3N\n"
                            "crossing 5 6\n",
                        "x.lay", &err);
  EXPECT_FALSE(il);
  EXPECT_EQ(err,
            "x.lay:15: overlap of exit light 24: the up end of track 4 does not lead to track 6");
  il = sim::ParseLayout(std::string(kBeyond) +
                            "link 4 6\n"
                            "exit 26 at 5 up release 45.5\n"
                            "overlap 20 via 3 4 switches 3N release 30\n"
                            "overlap 24 via 6\n"
                            "route 10 20 via 2\n"
                            "route 10 26 via 2 3 5 switches 3R\n"
                            "section 7 50\nsection 8 50\nswitch 5 at 7 up normal 8 reverse 1\n"
                            "route 10 24 via 2 3 4 switches 3N flank 5n\n"
                            "crossing 5 8\n",
                        "x.lay", &err);
  ASSERT_TRUE(il) << err;
  const sim::ExitLight &e20 = il->exits()[il->FindExit(20)];
  ASSERT_NE(e20.overlap, sim::kNone);
  const sim::Overlap &ov = il->overlaps()[e20.overlap];
  EXPECT_EQ(ov.sections, (std::vector<int>{il->FindSection(3), il->FindSection(4)}));
  ASSERT_EQ(ov.switches.size(), 1u);
  EXPECT_EQ(ov.switches[0].sw, il->FindSwitch(3));
  EXPECT_FALSE(ov.switches[0].reverse);
  EXPECT_EQ(ov.release, 30);
  EXPECT_EQ(il->overlaps()[il->exits()[il->FindExit(24)].overlap].release,
            sim::kDefaultOverlapRelease);
  EXPECT_EQ(il->exits()[il->FindExit(26)].overlap, sim::kNone);
  EXPECT_EQ(il->exits()[il->FindExit(26)].release, 45.5);
  EXPECT_EQ(e20.release, -1);  // no release: the route waits for its train to leave
  const sim::Route &r24 = il->routes()[2];
  ASSERT_EQ(r24.flank.size(), 1u);
  EXPECT_EQ(r24.flank[0].sw, il->FindSwitch(5));
  EXPECT_FALSE(r24.flank[0].reverse);
  EXPECT_TRUE(il->routes()[0].flank.empty());
  EXPECT_EQ(il->sections()[il->FindSection(5)].crossing, il->FindSection(8));
  EXPECT_EQ(il->sections()[il->FindSection(8)].crossing, il->FindSection(5));
  EXPECT_EQ(il->sections()[il->FindSection(4)].crossing, sim::kNone);
  // An overlap that ends in the section holding a switch's points may lock them.
  il = sim::ParseLayout(std::string(kBeyond) + "overlap 20 via 3 switches 3R\n", "x.lay", &err);
  ASSERT_TRUE(il) << err;
  EXPECT_TRUE(il->overlaps()[0].switches[0].reverse);
}

TEST(Loader, OverlapFlankCrossingAndReleaseErrorsNameTheLine) {
  struct Case {
    const char *lines, *err;
  } cases[] = {
      {"overlap 28 via 3\n", "x.lay:13: no exit light 28 declared before here"},
      {"overlap 20 3\n", "x.lay:13: expected 'via', found '3'"},
      {"overlap 20 via\n",
       "x.lay:13: overlap of exit light 20 needs at least one track after 'via'"},
      {"overlap 20 via release 5\n",
       "x.lay:13: overlap of exit light 20 needs at least one track after 'via'"},
      {"overlap 20 via 4\n",
       "x.lay:13: overlap of exit light 20: the up end of track 2 does not lead to track 4"},
      {"overlap 20 via 3 4\n",
       "x.lay:13: overlap of exit light 20 passes switch 3 but does not give its position"},
      {"overlap 20 via 3 4 switches 3R\n",
       "x.lay:13: overlap of exit light 20 needs switch 3N to reach track 4"},
      {"overlap 24 via 5\n",
       "x.lay:13: overlap of exit light 24: the up end of track 4 does not lead to track 5"},
      {"exit 22 at 1 up\noverlap 22 via 2 switches 3N\n",
       "x.lay:14: overlap of exit light 22 gives switch 3 that it does not pass"},
      {"overlap 20 via 3 3\n", "x.lay:13: overlap of exit light 20 passes track 3 twice"},
      {"overlap 20 via 2 3\n",
       "x.lay:13: overlap of exit light 20 passes track 2, where the exit light stands"},
      {"overlap 20 via 3 switches\n",
       "x.lay:13: expected a switch position such as 3N, found the end of the line"},
      {"overlap 20 via 3 switches release 5\n",
       "x.lay:13: expected a switch position such as 3N, found 'release'"},
      {"overlap 20 via 3 4 switches 3N 3N\n",
       "x.lay:13: overlap of exit light 20 gives switch 3 twice"},
      {"overlap 20 via 3 release 4000\n",
       "x.lay:13: overlap release must be from 0 to 3600 s, found 4000"},
      {"overlap 20 via 3 release\n",
       "x.lay:13: expected a time in seconds, found the end of the line"},
      {"overlap 20 via 3 release 5 6\n", "x.lay:13: unexpected '6' at the end of the line"},
      {"overlap 20 via 3\noverlap 20 via 3\n", "x.lay:14: overlap of exit light 20 declared twice"},
      {"route 10 20 via 2 flank\n",
       "x.lay:13: expected a switch position such as 3N, found the end of the line"},
      {"route 10 20 via 2 flank 3X\n",
       "x.lay:13: expected a switch position such as 3N, found '3X'"},
      {"route 10 20 via 2 flank 7N\n", "x.lay:13: no switch 7 declared before here"},
      {"route 10 20 via 2 flank 3N 3R\n", "x.lay:13: route 10-20 gives flank switch 3 twice"},
      {"route 10 20 via 2 switches flank 3N\n",
       "x.lay:13: expected a switch position such as 3N, found 'flank'"},
      {"route 10 24 via 2 3 4 switches 3N flank 3R\n",
       "x.lay:13: route 10-24 gives switch 3 on its path as a flank switch"},
      // A route and its overlap are locked together: a flank point may not be an overlap's
      // switch, whichever line comes first.
      {"route 10 20 via 2 flank 3R\noverlap 20 via 3 4 switches 3N\n",
       "x.lay:14: route 10-20 has switch 3 of the overlap of exit light 20 as a flank switch"},
      {"overlap 20 via 3 4 switches 3N\nroute 10 20 via 2 flank 3N\n",
       "x.lay:14: route 10-20 has switch 3 of the overlap of exit light 20 as a flank switch"},
      {"exit 26 at 5 up release 4000\n",
       "x.lay:13: exit release must be from 0 to 3600 s, found 4000"},
      {"exit 26 at 5 up release -1\n", "x.lay:13: exit release must be from 0 to 3600 s, found -1"},
      {"exit 26 at 5 up soon\n", "x.lay:13: expected 'release', found 'soon'"},
      {"exit 26 at 5 up release\n",
       "x.lay:13: expected a time in seconds, found the end of the line"},
      {"crossing 4 4\n", "x.lay:13: a track cannot cross itself"},
      {"crossing 4 9\n", "x.lay:13: no track 9 declared before here"},
      {"crossing 4\n", "x.lay:13: expected a track number, found the end of the line"},
      {"crossing 4 6 7\n", "x.lay:13: unexpected '7' at the end of the line"},
      {"crossing 4 6\ncrossing 5 6\n", "x.lay:14: track 6 already crosses track 4"},
      {"crossing 4 6\ncrossing 4 5\n", "x.lay:14: track 4 already crosses track 6"},
      {"crossing 1 2\n", "x.lay:13: track 1 and track 2 are joined, so they cannot cross"},
      {"crossing 5 3\n", "x.lay:13: track 5 and track 3 are joined, so they cannot cross"},
      {"crossing 3 5\n", "x.lay:13: track 3 and track 5 are joined, so they cannot cross"},
      // Joined by a later line: checked once every joint is known, at the crossing's line.
      {"crossing 4 6\nlink 4 6\n",
       "x.lay:13: track 4 and track 6 are joined, so they cannot cross"},
  };
  for (const Case &c : cases) {
    std::string err;
    EXPECT_EQ(sim::ParseLayout(std::string(kBeyond) + c.lines, "x.lay", &err), nullptr) << c.lines;
    EXPECT_EQ(err, c.err) << c.lines;
  }
}

// Numbers too small to hold at full precision are still in range where the range holds them.
TEST(Loader, SubnormalNumbersAreInRange) {
  std::string err;
  // C conversions such as strtod may flag a range error for numbers this small although the value
  // they return is usable. Taking that flag as out of range would refuse this text, yet both times
  // lie within limits that start at 0.
  auto il = sim::ParseLayout(
      "section 1 1\nsection 2 1\nsection 3 1\nswitch 3 at 1 up normal 2 reverse 3 time 4.9e-324\n"
      "signal 10 at 1 up\napproach 10 release 1e-320\n",
      "x.lay", &err);
  ASSERT_TRUE(il) << err;
  // Exact equality shows that the tiny value is kept. Rounding it to zero would also pass the
  // range check, so a successful load alone would not prove it.
  EXPECT_EQ(il->signals()[0].approachRelease, 1e-320);
  EXPECT_EQ(il->switches()[0].operatingTime, 4.9e-324);
  // The same 1e-320 is refused as a length because that range starts at 1.
  EXPECT_FALSE(sim::ParseLayout("section 1 1e-320\n", "x.lay", &err));
  EXPECT_EQ(err, "x.lay:1: section length must be from 1 to 1000000 m, found 1e-320");
}

// Places one item of each of the four kinds a place line accepts and leaves section 1 without a
// place. Coordinates may be fractional, negative or signed with a plus: '+6' reads as 6.
TEST(Loader, PlacementsAreKeptAndOptional) {
  std::string err;
  auto il = sim::ParseLayout(std::string(kHead) +
                                 "place section 2 3.5 -1\nplace switch 3 4 0\n"
                                 "place signal 10 1.25 0.5\nplace exit 20 +6 0\n",
                             "x.lay", &err);
  ASSERT_TRUE(il) << err;
  const sim::Place &sec = il->sections()[il->FindSection(2)].place;
  EXPECT_TRUE(sec.set);
  EXPECT_EQ(sec.x, 3.5);
  EXPECT_EQ(sec.y, -1);
  // A section without a place line still loads, and the flag tells it apart from one placed at 0,
  // 0.
  EXPECT_FALSE(il->sections()[il->FindSection(1)].place.set);
  EXPECT_EQ(il->switches()[il->FindSwitch(3)].place.x, 4);
  EXPECT_EQ(il->signals()[il->FindSignal(10)].place.x, 1.25);
  EXPECT_EQ(il->signals()[il->FindSignal(10)].place.y, 0.5);
  EXPECT_EQ(il->exits()[il->FindExit(20)].place.x, 6);
}

// Gives each test a new directory of its own, so that fixed names such as big.lay cannot collide
// with those of another run.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/simlayoutXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  // The test leaves big.lay in dir_, so clearing it away rests on this call.
  void TearDown() override { RemoveTree(dir_); }
  std::string dir_;
};

// These refusals name the path but no line, since the fault lies in the file itself. /dev/zero
// never comes to an end, so the kind of file has to be checked before its contents are read to the
// end.
TEST_F(FileTest, FilesThatAreNotLayoutsAreRefused) {
  std::string big = dir_ + "/big.lay";
  FILE *f = fopen(big.c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  // Extends the empty file to 17 MiB, just over the limit of 16, without writing that much data.
  // truncate needs an existing file, hence the fopen and fclose before it.
  ASSERT_EQ(truncate(big.c_str(), 17 * 1024 * 1024), 0);
  struct Case {
    std::string path, err;
  } cases[] = {
      {dir_, dir_ + ": is a directory, not a layout file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {dir_ + "/missing.lay", dir_ + "/missing.lay: No such file or directory"},
      {big, big + ": larger than the limit of 16 MiB for a layout file"},
  };
  for (const Case &c : cases) {
    std::string text, err;
    EXPECT_FALSE(sim::ReadLayoutFile(c.path, &text, &err)) << c.path;
    // For the missing file the message ends in the system's own error text, so the English wording
    // is expected here.
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
