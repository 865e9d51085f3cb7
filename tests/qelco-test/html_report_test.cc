// What the report page reads back out of a failed scenario's report lines.
#include "tools/qelco-test/html_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each relay a failed check wanted otherwise: VERIFY's terms and a WAIT ... UNTIL's terms
// still false when its bound passed, at the line that named them; nothing from other lines.
TEST(HtmlReport, RelaysThatDifferedComeFromVerifyAndWaitUntil) {
  std::vector<ReportBlock> blocks = ReportBlocks(
      "  s.qel:3: VERIFY 12HR !3LK\n"
      "    Script Logic check failure: term 12HR FALSE.\n"
      "    Script Logic check failure: term !3LK FALSE.\n"
      "    why: 12HR is dropped: signal 12 shows STOP: no route from it is set\n"
      "  s.qel:5: WAIT 1000 UNTIL !302TR 7RWK\n"
      "    Waited 1000 ms: term !302TR still FALSE.\n"
      "    why: 302TR is picked: track 302 is clear\n"
      "  s.qel:6: SWITCH 3 R\n"
      "    Waited 10 ms: nothing\n");
  std::vector<RelayDifference> found = RelayDifferences(blocks);
  ASSERT_EQ(found.size(), 3u);
  const struct {
    const char *relay, *expected, *actual, *where;
  } kWanted[] = {{"12HR", "PICKED", "DROPPED", "s.qel:3"},
                 {"3LK", "DROPPED", "PICKED", "s.qel:3"},
                 {"302TR", "DROPPED", "PICKED", "s.qel:5"}};
  for (size_t i = 0; i < found.size(); i++) {
    EXPECT_EQ(found[i].relay, kWanted[i].relay);
    EXPECT_EQ(found[i].expected, kWanted[i].expected);
    EXPECT_EQ(found[i].actual, kWanted[i].actual);
    EXPECT_EQ(found[i].where, kWanted[i].where);
  }
}

}  // namespace
