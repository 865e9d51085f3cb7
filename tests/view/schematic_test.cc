// The live view's drawing of the track: where each section's stroke stands.
#include "sim/view/schematic.h"

#include "sim/layout/loader.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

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

}  // namespace
