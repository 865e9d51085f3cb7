// How train numbers and speeds are read.
#include "ole/front/number_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// The atoi rule of element numbers and counts, saturating at the int range.
TEST(NumberWord, Rule) {
  // Leading white space and one sign may come before the digits, and reading stops at the first
  // other character: "1.9" gives 1 and "0x10" gives 0. A word without digits there, such as "+-3",
  // is 0 and not an error.
  struct Case {
    const char *word;
    int number;
  } cases[] = {
      {"12", 12},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"4294967308", INT_MAX},  // 2^32 + 12 does not wrap round to 12
      {"99999999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-99999999999999999999999999", INT_MIN},
      {"12abc", 12},
      {"  -7", -7},
      {"\t\n+7", 7},
      {"007", 7},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"0x10", 0},
      {"1.9", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "'");
    EXPECT_EQ(NumberWord(c.word), c.number);
  }
}

TEST(TrainNumber, Rule) {
  // Stricter than NumberWord: the whole word must be a number above zero, so "3x" and "7 " fail,
  // though leading space and a plus sign pass. Too large a number is still accepted, as INT_MAX.
  struct Case {
    const char *word;
    bool ok;
    int number;
  } cases[] = {
      {"3", true, 3},
      {"3x", false, 0},
      {"0", false, 0},
      {"-2", false, 0},
      {"all", false, 0},
      {"", false, 0},
      {" 7", true, 7},
      {"+7", true, 7},
      {"007", true, 7},
      {"7 ", false, 0},
      {"2147483647", true, 2147483647},
      {"99999999999", true, 2147483647},
      {"-99999999999", false, 0},
      {"999999999999999999999999", true, 2147483647},
      {"0x10", false, 0},
      {"1.0", false, 0},
      {"+", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "'");
    int number = -99;
    EXPECT_EQ(ParseTrainNumber(c.word, &number), c.ok);
    // A refused word's output value is left unchecked.
    if (c.ok) {
      EXPECT_EQ(number, c.number);
    }
  }
}

TEST(Speed, Rule) {
  // D works as an exponent letter like E, so "2.5d-1" is 0.25. The words strtod would take as nan,
  // infinity or hex are refused, as are trailing characters. An overflow such as "1e999" fails
  // here instead of being clamped. Negative speeds fail, but "-0" passes and equals 0.
  struct Case {
    const char *word;
    bool ok;
    double value;
  } cases[] = {
      {"0", true, 0.0},       {"1.5e1", true, 15.0}, {"1.5D1", true, 15.0},  {"2.5d-1", true, 0.25},
      {"1.5E+1", true, 15.0}, {"12.", true, 12.0},   {".5", true, 0.5},      {" 3", true, 3.0},
      {"+3", true, 3.0},      {"-0", true, 0.0},     {"-1", false, 0},       {"fast", false, 0},
      {"nan", false, 0},      {"inf", false, 0},     {"infinity", false, 0}, {"0x10", false, 0},
      {"1.5x", false, 0},     {"", false, 0},        {".", false, 0},        {"1e", false, 0},
      {"1e+", false, 0},      {"1.5 ", false, 0},    {"1e999", false, 0},    {"-", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "'");
    double value = -99;
    EXPECT_EQ(ParseSpeed(c.word, &value), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

}  // namespace
