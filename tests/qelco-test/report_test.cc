#include "tools/qelco-test/report.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace {

// What reaches the terminal cannot move the cursor, clear the screen or set its title.
TEST(TerminalText, WritesControlCharactersAsEscapes) {
  const struct {
    const char *in;
    bool keepLineEnds;
    const char *out;
  } kCases[] = {
      {"suite/a.qel", false, "suite/a.qel"},
      {"\x1b[2J\x1b]0;title\x07", false, "\\x1b[2J\\x1b]0;title\\x07"},
      {"two\nlines\r\n", false, "two\\x0alines\\x0d\\x0a"},
      {"two\nlines\r\n", true, "two\nlines\\x0d\n"},
      {"tab\there del\x7f", false, "tab\there del\\x7f"},
      {"c1 \xC2\x9B"
       "31m \xC2\xA0 caf\xC3\xA9",
       false, "c1 \\u009b31m \xC2\xA0 caf\xC3\xA9"},
      {"back\\slash", false, "back\\slash"},
  };
  for (const auto &c : kCases) EXPECT_EQ(TerminalText(c.in, c.keepLineEnds), c.out) << c.in;
}

// The report's lines hold a hostile name and failing line escaped.
TEST(TerminalText, TheReportEscapesNamesAndDetails) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  ASSERT_TRUE(out);
  Reporter report(out, false, 1);
  report.Ended("s/\x1b[31mred.qel", false, 0.5, "  s/x.qel:1: SAY \x1b[H\n");
  fclose(out);
  EXPECT_EQ(std::string(buf, size), "FAIL s/\\x1b[31mred.qel (0.50 s)\n  s/x.qel:1: SAY \\x1b[H\n");
  free(buf);
}

}  // namespace
