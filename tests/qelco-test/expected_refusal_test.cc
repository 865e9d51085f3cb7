#include "tools/qelco-test/expected_refusal.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *line;
  bool expects;
  const char *message;
  bool byInterlocking = false;
};

const Case kCases[] = {
    {"SWITCH 3 R   ; refused: Switch 3 is locked\n", true, "Switch 3 is locked"},
    {"SWITCH 3 R ; refused\n", true, ""},
    {"SWITCH 3 R ;Refused:   locked  \r\n", true, "locked"},
    {"SWITCH 3 R ; REFUSED:\n", true, ""},
    {"SWITCH 3 R ; refused: a ; b\n", true, "a ; b"},
    {"  ; refused\n", true, ""},  // a comment line: nothing runs, so nothing is refused
    {"SWITCH 3 R\n", false, ""},
    {"SWITCH 3 R ; the points are refused\n", false, ""},
    {"SWITCH 3 R ; refused because locked\n", false, ""},
    {"SWITCH 3 R ; refusedx\n", false, ""},
    {"SAY no ; refused\n", false, ""},
    {"  say; refused\n", false, ""},
    {"", false, ""},
    {"ROUTE 16 24 ; refused by interlocking\n", true, "", true},
    {"ROUTE 16 24 ; Refused  By Interlocking: track 104 \n", true, "track 104", true},
    {"ROUTE 16 24 ; refused by interlocking:\n", true, "", true},
    {"ROUTE 16 24 ; refused by interlockings\n", false, ""},
    {"ROUTE 16 24 ; refused by qelco\n", false, ""},
    {"ROUTE 16 24 ; refused\tby interlocking\n", true, "", true},
};

TEST(ExpectedRefusal, ReadsTheCommentForm) {
  for (const Case &c : kCases) {
    ExpectedRefusal expected;
    expected.message = "stale";
    EXPECT_EQ(ExpectsRefusal(c.line, &expected), c.expects) << c.line;
    EXPECT_EQ(expected.message, c.message) << c.line;
    EXPECT_EQ(expected.byInterlocking, c.byInterlocking) << c.line;
  }
}

}  // namespace
