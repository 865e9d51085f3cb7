// The live view's drawing of the track: where each section's stroke stands.
#include "sim/view/schematic.h"

#include "sim/layout/loader.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using sim::view::Stroke;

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

// A terminus: two platform lines, a crossover from the first to the second (13 at 201,
// 15 at 212), a goods line running into the first (17, whose normal leg is the joint 201-202
// that is also 13's), and a siding off the second (21).
const char kTerminus[] =
    "section 101 200\nsection 111 200\nsection 201 100\nsection 202 100\nsection 203 600\n"
    "section 211 100\nsection 212 100\nsection 213 600\nsection 301 50\nsection 401 300\n"
    "section 501 100\nlink 101 201\nlink 111 211\nlink 202 203\n"
    "switch 13 at 201 up normal 202 reverse 301\nswitch 15 at 212 down normal 211 reverse 301\n"
    "switch 17 at 202 down normal 201 reverse 401\nswitch 21 at 212 up normal 213 reverse 501\n";

// Lines a, b, c, ... of `lines` sections each (numbers 100*line + k), with a crossover from
// each line to the next below it (section 1000 + line), each a little further up the line.
std::string Ladder(int lines, int length) {
  std::string text;
  for (int l = 1; l <= lines; l++)
    for (int k = 1; k <= length; k++) {
      int s = 100 * l + k;
      text += "section " + std::to_string(s) + " 200\n";
      if (k > 1) text += "link " + std::to_string(s - 1) + " " + std::to_string(s) + "\n";
    }
  int sw = 1;
  for (int l = 1; l < lines; l++) {
    int x = 1000 + l, from = 100 * l + l, to = 100 * (l + 1) + l + 1;
    text += "section " + std::to_string(x) + " 50\n";
    text += "switch " + std::to_string(sw) + " at " + std::to_string(from) + " up normal " +
            std::to_string(from + 1) + " reverse " + std::to_string(x) + "\n";
    text += "switch " + std::to_string(sw + 2) + " at " + std::to_string(to) + " down normal " +
            std::to_string(to - 1) + " reverse " + std::to_string(x) + "\n";
    sw += 4;
  }
  return text;
}

TEST(ViewSchematic, LinesThroughNormalLegsStayOnOneRowWithCrossoversBetween) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::vector<int>> lines;  // each straight through normal legs, top first
    std::vector<int> between;             // a crossover between lines[i] and lines[i + 1]
  };
  const Case cases[] = {
      {"terminus", kTerminus, {{101, 201, 202, 203}, {111, 211, 212, 213}}, {301}},
      {"ladder",
       Ladder(4, 6),
       {{101, 102, 103, 104, 105, 106},
        {201, 202, 203, 204, 205, 206},
        {301, 302, 303, 304, 305, 306},
        {401, 402, 403, 404, 405, 406}},
       {1001, 1002, 1003}},
      // A goods line pushed above the main line by a bay below it, with a crossover from the
      // goods line into the platform: the crossover stands between them, above the main line.
      {"goods line above",
       "section 101 400\nsection 102 100\nsection 103 300\nsection 201 250\nsection 401 400\n"
       "section 402 100\nsection 403 400\nsection 404 80\nlink 101 102\nlink 401 402\n"
       "switch 1 at 102 up normal 103 reverse 201\nswitch 9 at 103 down normal 102 reverse 404\n"
       "switch 7 at 402 up normal 403 reverse 404\n",
       {{401, 402, 403}, {101, 102, 103}},
       {404}},
  };
  for (const Case &c : cases) {
    std::string err;
    auto il = sim::ParseLayout(c.text, "c.lay", &err);
    ASSERT_TRUE(il) << c.name << ": " << err;
    auto k = Strokes(*il);
    for (const auto &line : c.lines)
      for (int n : line) EXPECT_EQ(k[n].y1, k[line[0]].y1) << c.name << " " << n;
    for (size_t i = 0; i + 1 < c.lines.size(); i++) {
      double a = k[c.lines[i][0]].y1, b = k[c.lines[i + 1][0]].y1;
      EXPECT_EQ(std::abs(a - b), sim::view::kRowHeight) << c.name << ": lines side by side";
      double x = k[c.between[i]].y1;
      EXPECT_GT(x, std::min(a, b)) << c.name << " " << c.between[i];
      EXPECT_LT(x, std::max(a, b)) << c.name << " " << c.between[i];
    }
    ExpectNoOverlap(sim::view::DrawSections(*il));
  }
}

// Two crossovers over one stretch are each drawn as a diagonal between the two lines' rows,
// from the line it leaves to the line it runs into: one each way (a scissors, declared as
// a diamond or not) cross between the rows; two the same way run side by side. Level, one
// would hide under the other or go round the outside of a line.
TEST(ViewSchematic, CrossoversThatShareAStretchRunAsDiagonalsBetweenTheRows) {
  const std::string kTwoLines =
      "section 1 300\nsection 2 100\nsection 3 100\nsection 4 300\nsection 11 300\n"
      "section 12 100\nsection 13 100\nsection 14 300\nlink 1 2\nlink 11 12\nlink 3 4\n"
      "link 13 14\n";
  const std::string kScissors = kTwoLines + "section 21 60\nsection 22 60\n" +
                                "switch 1 at 2 up normal 3 reverse 21\n"
                                "switch 3 at 13 down normal 12 reverse 21\n"
                                "switch 5 at 12 up normal 13 reverse 22\n"
                                "switch 7 at 3 down normal 2 reverse 22\n";
  // 21 leaves 2 for 13, 22 leaves 3 for 14: both from the top line down, long enough to
  // overlap.
  const std::string kSameWay = kTwoLines + "section 21 200\nsection 22 200\n" +
                               "switch 1 at 2 up normal 3 reverse 21\n"
                               "switch 3 at 13 down normal 12 reverse 21\n"
                               "switch 5 at 3 up normal 4 reverse 22\n"
                               "switch 7 at 14 down normal 13 reverse 22\n";
  struct Case {
    const char *name;
    std::string text;
    bool crossing;  // 21 runs down the drawing; 22 up it (crossing) or down beside 21
  };
  const Case cases[] = {
      {"scissors on a diamond", kScissors + "crossing 21 22\n", true},
      {"scissors with no crossing line", kScissors, true},
      {"two the same way", kSameWay, false},
  };
  for (const Case &c : cases) {
    std::string err;
    auto il = sim::ParseLayout(c.text, "s.lay", &err);
    ASSERT_TRUE(il) << c.name << ": " << err;
    auto k = Strokes(*il);
    double top = k[1].y1, bottom = k[11].y1;
    ASSERT_LT(top, bottom) << c.name;
    for (int n : {2, 3, 4}) EXPECT_EQ(k[n].y1, top) << c.name << " " << n;
    for (int n : {12, 13, 14}) EXPECT_EQ(k[n].y1, bottom) << c.name << " " << n;
    // Every end of both strictly between the rows: none on a line, none outside.
    for (int n : {21, 22})
      for (double y : {k[n].y1, k[n].y2}) {
        EXPECT_LT(top, y) << c.name << " " << n;
        EXPECT_LT(y, bottom) << c.name << " " << n;
      }
    EXPECT_LT(k[21].y1, k[21].y2) << c.name << ": 21 runs down the drawing";
    if (c.crossing) {
      EXPECT_GT(k[22].y1, k[22].y2) << c.name << ": 22 runs up it";
      // Over one stretch, so they cross.
      EXPECT_LT(k[21].x1, k[22].x2) << c.name;
      EXPECT_LT(k[22].x1, k[21].x2) << c.name;
    } else {
      // Side by side: the same slope, one further up the line, never meeting.
      EXPECT_LT(k[22].y1, k[22].y2) << c.name;
      EXPECT_LT(k[21].x1, k[22].x1) << c.name;
      double slope21 = (k[21].y2 - k[21].y1) / (k[21].x2 - k[21].x1);
      double at = k[21].y1 + slope21 * (k[22].x1 - k[21].x1);  // 21 where 22 begins
      EXPECT_GT(at, k[22].y1) << c.name << ": 22 begins above 21";
    }
  }
}

}  // namespace

// Two running lines that cross on a diamond cross in the drawing: the shorter runs on one
// side of the other up to the diamond, its side of the diamond crosses the other's at its
// middle, and it runs on on the far side. Without the crossing line it keeps a row of its own.
TEST(ViewSchematic, ALineCrossingAnotherOnADiamondCrossesItInTheDrawing) {
  const std::string kLines =
      "section 101 400\nsection 102 100\nsection 103 300\nsection 104 200\nsection 105 400\n"
      "section 501 300\nsection 502 40\nsection 503 300\nlink 101 102\nlink 102 103\n"
      "link 103 104\nlink 104 105\nlink 501 502\nlink 502 503\n";
  for (bool diamond : {true, false}) {
    std::string err;
    auto il = sim::ParseLayout(kLines + (diamond ? "crossing 104 502\n" : ""), "d.lay", &err);
    ASSERT_TRUE(il) << err;
    auto k = Strokes(*il);
    const double main = k[101].y1;
    for (int n : {102, 103, 104, 105}) {
      EXPECT_EQ(k[n].y1, main) << n;
      EXPECT_EQ(k[n].y2, main) << n;
    }
    EXPECT_EQ(k[501].y1, k[501].y2);
    EXPECT_EQ(k[503].y1, k[503].y2);
    if (!diamond) {
      EXPECT_EQ(k[501].y1, k[503].y1);
      EXPECT_NE(k[501].y1, main);
      continue;
    }
    // 501 and 503 on either side of the main line, 502 from 501's side across to 503's.
    EXPECT_LT((k[501].y1 - main) * (k[503].y1 - main), 0);
    EXPECT_LT((k[502].y1 - main) * (k[502].y2 - main), 0);
    EXPECT_GT((k[502].y1 - main) * (k[501].y1 - main), 0);
    EXPECT_DOUBLE_EQ((k[502].x1 + k[502].x2) / 2, (k[104].x1 + k[104].x2) / 2);
    // In order up the drawing, the branch ending at the diamond rather than at the far left.
    EXPECT_LT(k[501].x2, k[502].x1);
    EXPECT_LT(k[502].x2, k[503].x1);
    EXPECT_GT(k[501].x1, k[101].x2);
  }
}

// A flat junction: a branch leaves the first line and crosses the second on a diamond. Up to
// the diamond it stands between the two lines, as a crossover would, not beyond the first
// (whose track its join would then cross); past it, below the second.
TEST(ViewSchematic, ABranchCrossingTheNextLineStandsBetweenTheTwoUpToTheDiamond) {
  std::string err;
  auto il = sim::ParseLayout(
      "section 1 400\nsection 2 100\nsection 3 300\nsection 4 400\nsection 11 400\n"
      "section 12 200\nsection 13 100\nsection 14 200\nsection 15 400\nsection 21 100\n"
      "section 22 60\nsection 23 400\nlink 1 2\nswitch 1 at 2 up normal 3 reverse 21\n"
      "link 3 4\nlink 11 12\nlink 12 13\nlink 13 14\nlink 14 15\nlink 21 22\nlink 22 23\n"
      "crossing 22 13\n",
      "f.lay", &err);
  ASSERT_TRUE(il) << err;
  auto k = Strokes(*il);
  const double first = k[1].y1, second = k[11].y1;
  ASSERT_LT(first, second);
  for (int n : {2, 3, 4}) EXPECT_EQ(k[n].y1, first) << n;
  for (int n : {12, 13, 14, 15}) EXPECT_EQ(k[n].y1, second) << n;
  EXPECT_GT(k[21].y1, first);
  EXPECT_LT(k[21].y1, second);
  EXPECT_GT(k[23].y1, second);
  EXPECT_LT(k[22].y1, second);
  EXPECT_GT(k[22].y2, second);
  EXPECT_DOUBLE_EQ((k[22].x1 + k[22].x2) / 2, (k[13].x1 + k[13].x2) / 2);
}

// Two switches whose normal legs are one joint, their reverse legs one leaving it and one
// coming into it from a goods line (with a siding of its own, so it is no siding drawn
// ending at the switch): the lines beyond them go on either side of the line, so that the
// two diagonals do not cross. A line's room on its row takes in the join to the line it runs
// into, so the second finds the first's row taken.
TEST(ViewSchematic, ReverseLegsAtOneJointGoToEitherSide) {
  std::string err;
  auto il = sim::ParseLayout(
      "section 1 400\nsection 2 100\nsection 3 300\nsection 4 100\nsection 5 100\n"
      "section 6 300\nsection 40 150\nsection 50 300\nsection 51 80\nlink 1 2\nlink 2 3\n"
      "link 3 4\nswitch 3 at 4 up normal 5 reverse 40\nswitch 5 at 5 down normal 4 reverse 51\n"
      "link 50 51\nlink 5 6\nsection 52 40\nswitch 7 at 51 down normal 50 reverse 52\n",
      "j.lay", &err);
  ASSERT_TRUE(il) << err;
  auto k = Strokes(*il);
  const double main = k[1].y1;
  for (int n : {2, 3, 4, 5, 6}) EXPECT_EQ(k[n].y1, main) << n;
  EXPECT_EQ(k[50].y1, k[51].y1);
  EXPECT_NE(k[40].y1, main);
  EXPECT_NE(k[51].y1, main);
  EXPECT_LT((k[40].y1 - main) * (k[51].y1 - main), 0) << "40 and 51 on one side";
}
