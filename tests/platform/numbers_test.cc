// Whole-word number reading: a word is a number in range or it is refused, and a refusal
// leaves the value as it was.
#include "platform/portable/numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

namespace {

const int kUntouched = -777;

TEST(ReadInteger, WholeWordsInRangeOnly) {
  struct Case {
    const char *text;
    int min, max;
    bool read;
    int value;
  } cases[] = {
      {"5", 1, 9, true, 5},
      {"007", 1, 9, true, 7},
      {"+5", 1, 9, true, 5},
      {"-5", -9, 9, true, -5},
      {"-0", 0, 9, true, 0},
      {" 5", 1, 9, true, 5},  // white space before, as strtol skips it
      {"\t5", 1, 9, true, 5},
      {"1", 1, 9, true, 1},  // both bounds belong to the range
      {"9", 1, 9, true, 9},
      {"0", 1, 9, false, 0},
      {"10", 1, 9, false, 0},
      {"-5", 0, 9, false, 0},
      {"", 0, 9, false, 0},
      {" ", 0, 9, false, 0},
      {"+", 0, 9, false, 0},
      {"-", 0, 9, false, 0},
      {"5 ", 0, 9, false, 0},
      {"5\n", 0, 9, false, 0},
      {"5x", 0, 9, false, 0},
      {"x5", 0, 9, false, 0},
      {"0x5", 0, 9, false, 0},
      {"5.0", 0, 9, false, 0},
      {"2147483647", INT_MIN, INT_MAX, true, INT_MAX},
      {"-2147483648", INT_MIN, INT_MAX, true, INT_MIN},
      {"2147483648", INT_MIN, INT_MAX, false, 0},  // one past int, not wrapped to INT_MIN
      {"4294967297", INT_MIN, INT_MAX, false, 0},  // not wrapped to 1
      {"-2147483649", INT_MIN, INT_MAX, false, 0},
      {"99999999999999999999", INT_MIN, INT_MAX, false, 0},  // past what strtoll holds
      {"-99999999999999999999", INT_MIN, INT_MAX, false, 0},
  };
  for (const Case &c : cases) {
    int v = kUntouched;
    EXPECT_EQ(ReadInteger(c.text, c.min, c.max, &v), c.read) << "'" << c.text << "'";
    EXPECT_EQ(v, c.read ? c.value : kUntouched) << "'" << c.text << "'";
    v = kUntouched;
    EXPECT_EQ(ReadInteger(std::string(c.text), c.min, c.max, &v), c.read) << c.text;
  }
}

TEST(ReadFiniteDouble, FiniteWholeWordsOnly) {
  struct Case {
    const char *text;
    bool read;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},   {"-0.25", true, -0.25}, {"+2", true, 2},        {"3", true, 3},
      {" 3", true, 3},      {"1e3", true, 1000},    {".5", true, 0.5},      {"1.", true, 1},
      {"1e-400", true, 0},  // too small to hold: read as 0, not refused
      {"", false, 0},       {" ", false, 0},        {".", false, 0},        {"-", false, 0},
      {"1.5s", false, 0},   {"1.5 ", false, 0},     {"s1", false, 0},       {"1,5", false, 0},
      {"inf", false, 0},    {"-inf", false, 0},     {"INFINITY", false, 0}, {"nan", false, 0},
      {"NaN", false, 0},    {"1e999", false, 0},  // overflows to inf
      {"-1e999", false, 0},
  };
  for (const Case &c : cases) {
    double v = kUntouched;
    EXPECT_EQ(ReadFiniteDouble(c.text, &v), c.read) << "'" << c.text << "'";
    EXPECT_EQ(v, c.read ? c.value : kUntouched) << "'" << c.text << "'";
    v = kUntouched;
    EXPECT_EQ(ReadFiniteDouble(std::string(c.text), &v), c.read) << c.text;
  }
}

// A caller that reads a number while reporting an earlier failure keeps that failure's errno.
TEST(ReadInteger, LeavesErrnoAsItWas) {
  int v = 0;
  double d = 0;
  errno = ENOENT;
  EXPECT_FALSE(ReadInteger("99999999999999999999", 0, 9, &v));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(ReadInteger("3", 0, 9, &v));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(ReadFiniteDouble("1e999", &d));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(ReadFiniteDouble("1e-400", &d));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
