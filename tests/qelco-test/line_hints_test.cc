/*
 * Checks the hints for lines that are no command: an unknown verb is named, with the nearest known
 * one if it is close enough, and a line starting with # is recognised as a comment of another
 * style.
 */
#include "tools/qelco-test/line_hints.h"

#include <gtest/gtest.h>

namespace {

TEST(LineHints, NearestVerbAndComments) {
  // An empty result means there is nothing to report. The suggestion is in capitals for a verb
  // typed all in capitals and in small letters otherwise, as for Aspetc.
  const struct {
    const char *line;
    const char *unknown;  // UnknownVerbLine
  } kCases[] = {
      {"ROUET 12 14", "Unknown QELMA command: ROUET (did you mean ROUTE?)"},
      {"rout 12 14", "Unknown QELMA command: rout (did you mean route?)"},
      {"VERIFFY 12HR", "Unknown QELMA command: VERIFFY (did you mean VERIFY?)"},
      {"Aspetc 12", "Unknown QELMA command: Aspetc (did you mean aspect?)"},
      {"lave", "Unknown QELMA command: lave (did you mean leave?)"},
      {"sya hello", "Unknown QELMA command: sya (did you mean say?)"},
      {"  trian 101", "Unknown QELMA command: trian (did you mean train?)"},
      {"zz 1", "Unknown QELMA command: zz"},            // one edit from nothing of the table
      {"railway 1", "Unknown QELMA command: railway"},  // too far from any
      {"# note", "Unknown QELMA command: #"},
      {"ROUTE 12 14", ""},
      {"r 12 14", ""},
      {"; a comment", ""},
      {"say hello", ""},
      {"", ""},
  };
  for (const auto &c : kCases) EXPECT_EQ(UnknownVerbLine(c.line), c.unknown) << c.line;
  // Blanks and tabs may come before the #, but a command may not.
  for (const char *hash : {"#", "# note", "  #x", "\t# y"}) EXPECT_TRUE(IsHashComment(hash));
  for (const char *other : {"", "ROUTE 12 14 # no", "; # no", "  "})
    EXPECT_FALSE(IsHashComment(other)) << other;
}

}  // namespace
