#include "tools/qelco-test/golden.h"

#include <gtest/gtest.h>

namespace {

TEST(GoldenPath, ReplacesTheScriptSuffix) {
  EXPECT_EQ(GoldenPath("examples/demo.qel"), "examples/demo.expected");
  EXPECT_EQ(GoldenPath("a.b/route"), "a.b/route.expected");
  EXPECT_EQ(GoldenPath("notes.txt"), "notes.txt.expected");
}

struct DiffCase {
  const char *what;
  const char *expected;
  const char *actual;
  const char *diff;  // without the two header lines
};

const DiffCase kDiffs[] = {
    {"equal", "a\nb\n", "a\nb\n", nullptr},
    {"one line changed in the middle", "1\n2\n3\n4\n5\n6\n7\n", "1\n2\n3\nX\n5\n6\n7\n",
     "@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4\n+X\n 5\n 6\n 7\n"},
    {"context cut to three lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
     "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
    {"changes far apart are two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n",
     "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
     "@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
    {"changes close together are one hunk", "a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n",
     "@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
    {"lines added at the end", "a\n", "a\nb\nc\n", "@@ -1 +1,3 @@\n a\n+b\n+c\n"},
    {"everything removed", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
    {"from nothing", "", "a\n", "@@ -0,0 +1 @@\n+a\n"},
    {"a last line without its line end", "a\nb\n", "a\nb",
     "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
};

TEST(UnifiedDiff, Cases) {
  for (const DiffCase &c : kDiffs) {
    std::string diff = UnifiedDiff(c.expected, c.actual, "old", "new");
    EXPECT_EQ(diff, c.diff ? std::string("--- old\n+++ new\n") + c.diff : "") << c.what;
  }
}

}  // namespace
