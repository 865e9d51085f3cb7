// ASCII case-insensitive comparison: only A-Z fold, in any locale, narrow against wide.
#include "platform/portable/ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(AsciiEqualNoCase, OnlyAsciiLettersFold) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"Route", "ROUTE", true},     {"route", "route", true}, {"", "", true},
      {"rout", "route", false},     {"route", "rout", false}, {"", "x", false},
      {"a[", "A{", false},          {"@", "`", false},        {"\xC9XIT", "\xE9xit", false},
      {"\xC9XIT", "\xC9xit", true}, {"12hr", "12HR", true},   {"z", "Z", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AsciiEqualNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(AsciiEqualNoCase(std::string(c.a), c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(AsciiEqualNoCase(std::string(c.a), std::string(c.b)), c.same) << c.a;
  }
}

TEST(AsciiEqualNoCase, TheLocaleChangesNothing) {
  const char *old = setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  // Any locale the machine has; in the C locale the check is the same as above.
  setlocale(LC_ALL, "");
  EXPECT_FALSE(AsciiEqualNoCase("\xC9", "\xE9"));
  EXPECT_TRUE(AsciiEqualNoCase("I", "i"));
  setlocale(LC_ALL, saved.c_str());
}

TEST(AsciiEqualNoCase, WideNamesAgainstNarrowTables) {
  EXPECT_TRUE(AsciiEqualNoCase(u"CreateTrain", "CREATETRAIN"));
  EXPECT_FALSE(AsciiEqualNoCase(u"CreateTrai", "CREATETRAIN"));
  // A narrow byte stands for the unit of the same value; the unit is not folded.
  EXPECT_TRUE(AsciiEqualNoCase(u"\u00C9", "\xC9"));
  EXPECT_FALSE(AsciiEqualNoCase(u"\u00E9", "\xC9"));
  EXPECT_FALSE(AsciiEqualNoCase(u"\u0130", "i"));
  const char16_t *none = nullptr;
  EXPECT_FALSE(AsciiEqualNoCase(none, ""));
}

TEST(AsciiEqualNoCase, StringsCompareWholeIncludingNul) {
  EXPECT_FALSE(AsciiEqualNoCase(std::string("ab\0c", 4), "ab"));
  EXPECT_FALSE(AsciiEqualNoCase(std::string("ab\0c", 4), std::string("AB")));
  EXPECT_TRUE(AsciiEqualNoCase(std::string("ab\0c", 4), std::string("AB\0C", 4)));
}

TEST(AsciiLower, LettersOnly) {
  EXPECT_EQ(AsciiLower('A'), 'a');
  EXPECT_EQ(AsciiLower('Z'), 'z');
  EXPECT_EQ(AsciiLower('['), '[');
  EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
  EXPECT_EQ(AsciiLower(u'Q'), u'q');
  EXPECT_EQ(AsciiLower(u'\u00C9'), u'\u00C9');
}

}  // namespace
