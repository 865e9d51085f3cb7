// The one UTF-8 reading: what is a well-formed sequence, and how much of an ill-formed one a
// decoder replaces at once.
#include "platform/portable/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, SequencesAndTheirLengths) {
  struct {
    const char *label;
    std::string bytes;
    bool valid;
    size_t length;
    char32_t cp;
  } cases[] = {
      {"ASCII", "a", true, 1, 'a'},
      {"two bytes", "\xc3\xa9", true, 2, 0xE9},
      {"three bytes", "\xe2\x96\xb6", true, 3, 0x25B6},
      {"the last before the surrogates", "\xed\x9f\xbf", true, 3, 0xD7FF},
      {"U+FFFF", "\xef\xbf\xbf", true, 3, 0xFFFF},
      {"four bytes", "\xf0\x9f\x9a\x86", true, 4, 0x1F686},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", true, 4, 0x10FFFF},
      {"a lone continuation", "\x80", false, 1, 0xFFFD},
      {"C0, only ever overlong", "\xc0\xaf", false, 1, 0xFFFD},
      {"F5, past any code point", "\xf5\x80\x80\x80", false, 1, 0xFFFD},
      {"overlong three bytes", "\xe0\x80\xaf", false, 1, 0xFFFD},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", false, 1, 0xFFFD},
      {"an encoded surrogate", "\xed\xa0\x80", false, 1, 0xFFFD},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false, 1, 0xFFFD},
      {"cut short at the end", "\xe2\x96", false, 2, 0xFFFD},
      {"cut short by another", "\xf0\x9f\x9az", false, 3, 0xFFFD},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Utf8Char got =
        ReadUtf8(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(got.valid, c.valid);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.cp, c.cp);
    EXPECT_EQ(ValidUtf8(c.bytes), c.valid && c.length == c.bytes.size());
    EXPECT_EQ(ValidUtf8("ok " + c.bytes + " ok"), c.valid && c.length == c.bytes.size());
  }
  EXPECT_TRUE(ValidUtf8(""));
}

}  // namespace
