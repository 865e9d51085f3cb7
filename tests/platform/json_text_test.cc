// JSON string literals: what is escaped, and bytes that are not UTF-8.
#include "platform/portable/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, EscapesAndKeepsValidText) {
  struct {
    std::string in, out;
  } kCases[] = {
      {"", "\"\""},
      {"route 12-14", "\"route 12-14\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"a\nb\tc\x01", "\"a\\u000ab\\u0009c\\u0001\""},
      {"\x7f", "\"\\u007f\""},
      {"caf\xc3\xa9 \xe2\x96\xb6 \xf0\x9f\x9a\x82",
       "\"caf\xc3\xa9 \xe2\x96\xb6 \xf0\x9f\x9a\x82\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, past U+10FFFF.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xe2\x96", "\"\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xf5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      // Shaped like UTF-8 but not text: an overlong three-byte form, an encoded surrogate and
      // a code point past U+10FFFF, each byte replaced.
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
    std::string appended = "x";
    AppendJsonString(&appended, c.in);
    EXPECT_EQ(appended, "x" + c.out);
  }
}

}  // namespace
