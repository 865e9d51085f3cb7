// A layout held against its control table: each difference one finding naming the row, with
// the scenario that shows it, written from the table's words. The expected findings and lines
// here are worked out from the tables and layouts below by hand.
#include "tools/explore/table_check.h"

#include "tools/explore/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using explore::Rules;
using explore::Table;

std::string Source(const std::string &path) { return std::string(QELCO_SOURCE_DIR) + "/" + path; }

// examples/junction.lay as its plan gives it.
const char kJunction[] =
    "signal,exit,points,tracks,conflicts,approach,release\n"
    "12,14,3N,102 103,,none,\n"
    "12,20,3R,102 201 202,,none,\n"
    "16,24,5N,104,22-24 22-18,none,\n"
    "16,18,5N,104 105,22-24 22-18,none,\n"
    "22,24,5R,104,,none,\n"
    "22,18,5R,104 105,,none,\n";

// examples/approach.lay: the junction with approach locking and moving points (6 s the slowest).
const char kApproach[] =
    "signal,exit,points,tracks,conflicts,approach,release\n"
    "12,14,3N,102 103,,100,60\n"
    "12,20,3R,102 201 202,,100,60\n"
    "16,24,5N,104,22-24 22-18,own,120\n"
    "16,18,5N,104 105,22-24 22-18,own,120\n"
    "22,24,5R,104,,none,\n"
    "22,18,5R,104 105,,none,\n";

// examples/station.lay: an overlap beyond exit 18, flank points, a diamond.
const char kStation[] =
    "signal,exit,points,tracks,conflicts,approach,release,overlap,flank\n"
    "10,18,1N 9N,102 103,40-18 12-20,none,,104,7N\n"
    "10,14,1R,102 201,,none,,,\n"
    "40,18,7R 9R,402 404 103,12-20,none,,104,\n"
    "40,42,7N,402 403,,none,,,9N\n"
    "12,16,3N,104 105 106,50-52,none,,,\n"
    "12,20,3R,104 301,,none,,,\n"
    "50,52,,502 503,,none,,,\n";

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Case {
  const char *layout;
  std::string table;
  std::string rule, what;
  std::vector<std::string> lines;
};

TEST(TableCheck, EachDifferenceIsOneFindingWithItsScenario) {
  const std::string j = kJunction, a = kApproach;
  const Case cases[] = {
      {"examples/junction.lay",
       Replaced(j, "12,14,3N", "12,14,3R"),
       "table-points",
       "row 12-14 (line 2): its points are 3R in the table, 3N in the layout",
       {"ROUTE 12 14", "VERIFY 3RWK !3NWK 3LK"}},
      {"examples/junction.lay",
       Replaced(j, "12,14,3N,", "12,14,,"),
       "table-points",
       "row 12-14 (line 2): its points are none in the table, 3N in the layout",
       {"ROUTE 12 14", "VERIFY !3LK"}},
      {"examples/junction.lay",
       Replaced(j, "3N,102 103", "3N,102"),
       "table-tracks",
       "row 12-14 (line 2): its tracks are 102 in the table, 102 103 in the layout",
       {"ROUTE 12 14", "VERIFY !103RR"}},
      {"examples/junction.lay",
       j + "12,18,3N 5N,102 103 104 105,,none,\n",
       "table-route-missing",
       "row 12-18 (line 8): the layout has no route 12-18",
       {"ROUTE 12 18", "VERIFY 12RSR 18ESR 102RR 103RR 104RR 105RR"}},
      {"examples/junction.lay",
       j + "30,18,,105,,none,\n",
       "table-route-missing",
       "row 30-18 (line 8): the layout has no signal 30",
       {"ROUTE 30 18", "VERIFY 30RSR 18ESR 105RR"}},
      {"examples/junction.lay",
       Replaced(Replaced(Replaced(j, "22,18,5R,104 105,,none,\n", ""), "22-24 22-18", "22-24"),
                "22-24 22-18", "22-24"),
       "table-route-extra",
       "route 22-18 of the layout has no row in the table",
       {"ROUTE 22 18   ; refused"}},
      {"examples/junction.lay",
       Replaced(j, "16,24,5N,104,22-24 22-18", "16,24,5N,104,22-18"),
       "table-conflict",
       "rows 16-24 (line 4) and 22-24 (line 6): the table lets them be set together, the layout "
       "makes them conflict (track 104, switch 5)",
       {"ROUTE 16 24", "ROUTE 22 24", "VERIFY 16RSR 22RSR 24ESR"}},
      {"examples/junction.lay",
       Replaced(j, "12,14,3N,102 103,,", "12,14,3N,102 103,16-18,"),
       "table-conflict",
       "rows 12-14 (line 2) and 16-18 (line 5): the table names them conflicting, the layout "
       "lets them be set together",
       {"ROUTE 12 14", "ROUTE 16 18   ; refused", "VERIFY !16RSR"}},
      {"examples/junction.lay",
       Replaced(Replaced(j, "102 103,,none,", "102 103,,101,60"), "201 202,,none,",
                "201 202,,101,60"),
       "table-approach",
       "row 12-14 (line 2): signal 12's approach locking is its own track 101 in the table, none "
       "in the layout",
       {"ROUTE 12 14", "TRAIN 101", "CANCEL 12", "VERIFY 12INR 12RSR !12ASR"}},
      {"examples/approach.lay",
       Replaced(Replaced(a, "102 103,,100,60", "102 103,,own,60"), "201 202,,100,60",
                "201 202,,own,60"),
       "table-approach",
       "row 12-14 (line 2): signal 12's approach locking is its own track 101 in the table, its "
       "own track 101 and 100 in the layout",
       {"ROUTE 12 14", "WAIT 6050", "TRAIN 100", "CANCEL 12", "VERIFY !12INR !12RSR 12ASR"}},
      {"examples/approach.lay",
       Replaced(Replaced(a, "16,24,5N,104,22-24 22-18,own,120", "16,24,5N,104,22-24 22-18,none,"),
                "16,18,5N,104 105,22-24 22-18,own,120", "16,18,5N,104 105,22-24 22-18,none,"),
       "table-approach",
       "row 16-24 (line 4): signal 16's approach locking is none in the table, its own track 103 "
       "in the layout",
       {"ROUTE 16 24", "WAIT 6050", "TRAIN 103", "CANCEL 16", "VERIFY !16INR !16RSR 16ASR"}},
      {"examples/approach.lay",
       Replaced(Replaced(a, "102 103,,100,60", "102 103,,100,30"), "201 202,,100,60",
                "201 202,,100,30"),
       "table-release",
       "row 12-14 (line 2): signal 12's time release is 30 s in the table, 60 s in the layout",
       {"ROUTE 12 14", "WAIT 6050", "TRAIN 101 SPEED=5.714", "CANCEL 12", "WAIT 31000",
        "VERIFY !12INR !12RSR 12ASR"}},
      {"examples/approach.lay",
       Replaced(Replaced(a, "102 103,,100,60", "102 103,,100,90"), "201 202,,100,60",
                "201 202,,100,90"),
       "table-release",
       "row 12-14 (line 2): signal 12's time release is 90 s in the table, 60 s in the layout",
       {"ROUTE 12 14", "WAIT 6050", "TRAIN 101 SPEED=4.000", "CANCEL 12", "WAIT 89000",
        "VERIFY 12INR 12RSR !12ASR"}},
      {"examples/junction.lay",
       "signal,exit,tracks,overlap\n12,14,102 103,104\n",
       "table-overlap",
       "row 12-14 (line 2): its overlap is 104 in the table, none in the layout",
       {"ROUTE 12 14", "VERIFY 14OVR 104OLR"}},
      {"examples/station.lay",
       Replaced(kStation, "102 103,40-18 12-20,none,,104,7N", "102 103,40-18 12-20,none,,,7N"),
       "table-overlap",
       "row 10-18 (line 2): its overlap is none in the table, 104 in the layout",
       {"ROUTE 10 18", "VERIFY !18OVR !104OLR"}},
      {"examples/station.lay",
       Replaced(kStation, "none,,104,7N", "none,,104 3R,7N"),
       "table-overlap",
       "row 10-18 (line 2): its overlap's points are 3R in the table, 3N in the layout",
       {"ROUTE 10 18", "VERIFY !3NWK 3OLK"}},
      {"examples/station.lay",
       Replaced(kStation, "none,,104,7N", "none,,104,"),
       "table-flank",
       "row 10-18 (line 2): its flank points are none in the table, 7N in the layout",
       {"ROUTE 10 18", "VERIFY !7FLK"}},
      {"examples/station.lay",
       Replaced(kStation, "402 403,,none,,,9N", "402 403,,none,,,9N 1R"),
       "table-flank",
       "row 40-42 (line 5): its flank points are 9N 1R in the table, 9N in the layout",
       {"ROUTE 40 42", "VERIFY 1RWK !1NWK 1FLK"}},
  };
  for (const Case &c : cases) {
    Rules layout;
    Table table;
    std::string err;
    ASSERT_TRUE(explore::ReadRules(Source(c.layout), &layout, &err)) << err;
    ASSERT_TRUE(explore::ParseTable(c.table, "t.csv", &table, &err)) << err;
    explore::TableComparison found = explore::CompareTable(layout, table);
    const explore::TableFinding *f = nullptr;
    for (const explore::TableFinding &x : found.findings)
      if (x.rule == c.rule && !f) f = &x;
    ASSERT_NE(f, nullptr) << c.table;
    EXPECT_EQ(f->what, c.what) << c.table;
    EXPECT_EQ(f->lines, c.lines) << c.table;
  }
}

// The sound examples with their tables: no difference; the table's rules are the layout's.
TEST(TableCheck, SoundLayoutsMatchTheirTables) {
  const struct {
    const char *layout, *table;
  } cases[] = {
      {"examples/junction.lay", kJunction},
      {"examples/approach.lay", kApproach},
      {"examples/station.lay", kStation},
  };
  for (const auto &c : cases) {
    Rules layout;
    Table table;
    std::string err;
    ASSERT_TRUE(explore::ReadRules(Source(c.layout), &layout, &err)) << err;
    ASSERT_TRUE(explore::ParseTable(c.table, "t.csv", &table, &err)) << err;
    explore::TableComparison found = explore::CompareTable(layout, table);
    EXPECT_TRUE(found.findings.empty()) << c.layout << ": " << found.findings[0].what;
    EXPECT_EQ(found.checks, (int)layout.routes.size());
    Rules rules = explore::TableRules(layout, table);
    ASSERT_EQ(rules.routes.size(), layout.routes.size());
    for (size_t a = 0; a < rules.routes.size(); a++) {
      EXPECT_EQ(rules.routes[a].sections, layout.routes[a].sections);
      for (size_t b = 0; b < rules.routes.size(); b++)
        EXPECT_EQ(rules.Conflict((int)a, (int)b), layout.Conflict((int)a, (int)b))
            << rules.RouteName((int)a) << " " << rules.RouteName((int)b);
    }
    for (size_t x = 0; x < rules.exits.size(); x++) {
      EXPECT_EQ(rules.exits[x].overlap, layout.exits[x].overlap);
      EXPECT_EQ(rules.exits[x].overlapSwitches.size(), layout.exits[x].overlapSwitches.size());
    }
    for (size_t r = 0; r < rules.routes.size(); r++)
      EXPECT_EQ(rules.routes[r].flank.size(), layout.routes[r].flank.size());
    for (size_t g = 0; g < rules.signals.size(); g++) {
      EXPECT_EQ(rules.signals[g].approachLocked, layout.signals[g].approachLocked);
      EXPECT_EQ(rules.signals[g].approach, layout.signals[g].approach);
      EXPECT_EQ(rules.signals[g].routes, layout.signals[g].routes);
    }
  }
}

// The conflicts are the table's: a pair it names conflicts both ways even where the layout
// lets it be set, and one it leaves out does not, whatever the layout says.
TEST(TableCheck, TheConflictsAreTheTables) {
  Rules layout;
  Table table;
  std::string err;
  ASSERT_TRUE(explore::ReadRules(Source("examples/junction.lay"), &layout, &err)) << err;
  std::string text = Replaced(Replaced(kJunction, "12,14,3N,102 103,,", "12,14,3N,102 103,16-18,"),
                              "16,24,5N,104,22-24 22-18", "16,24,5N,104,22-18");
  ASSERT_TRUE(explore::ParseTable(text, "t.csv", &table, &err)) << err;
  Rules rules = explore::TableRules(layout, table);
  auto route = [&](const std::string &name) {
    for (size_t i = 0; i < rules.routes.size(); i++)
      if (rules.RouteName((int)i) == name) return (int)i;
    ADD_FAILURE() << name;
    return 0;
  };
  EXPECT_TRUE(rules.Conflict(route("16-18"), route("12-14")));
  EXPECT_FALSE(rules.Conflict(route("16-24"), route("22-24")));
  EXPECT_TRUE(rules.Conflict(route("12-14"), route("12-20")));  // one signal
}

// The table written from a layout reads back as a table that matches it.
TEST(TableCheck, TheWrittenTableReadsBackAndMatches) {
  for (const char *path :
       {"examples/junction.lay", "examples/approach.lay", "tests/explore/tables/terminus.lay",
        "tests/explore/tables/ladder.lay"}) {
    Rules layout;
    Table table;
    std::string err;
    ASSERT_TRUE(explore::ReadRules(Source(path), &layout, &err)) << err;
    std::string text = explore::TableText(layout);
    ASSERT_TRUE(explore::ParseTable(text, "w.csv", &table, &err)) << err << "\n" << text;
    EXPECT_EQ(table.rows.size(), layout.routes.size());
    explore::TableComparison found = explore::CompareTable(layout, table);
    EXPECT_TRUE(found.findings.empty()) << path << ": " << found.findings[0].what;
  }
}

}  // namespace
