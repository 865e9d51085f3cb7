// A time in milliseconds from the environment: a positive number, else the fallback.
#include "platform/portable/clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

const char kVar[] = "QELCO_TEST_CLOCK_MS";

TEST(MillisecondsFromEnv, PositiveWholeNumbersOnly) {
  struct Case {
    const char *value;  // null: unset
    int ms;
  } cases[] = {
      {nullptr, 7},      {"", 7},           {"250", 250},
      {" 250", 250},     {"+250", 250},     {"2147483647", INT_MAX},
      {"0", 7},          {"-5", 7},         {"250ms", 7},
      {"250 ", 7},                           // not a number as a whole: not its leading digits
      {"2147483648", 7}, {"4294967396", 7},  // past int: not wrapped to a small time
      {"ms", 7},
  };
  for (const Case &c : cases) {
    if (c.value)
      setenv(kVar, c.value, 1);
    else
      unsetenv(kVar);
    EXPECT_EQ(MillisecondsFromEnv(kVar, 7), c.ms) << (c.value ? c.value : "(unset)");
  }
  unsetenv(kVar);
}

}  // namespace
