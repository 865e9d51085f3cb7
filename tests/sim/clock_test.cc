// The server's clock: the scale read from QELMA_CLOCK_SCALE, and wall time scaled and capped.
#include "sim/model/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseClockScale, NumbersFromZeroToAThousand) {
  struct Case {
    const char *text;
    bool ok;
    double scale;
  } cases[] = {
      {nullptr, true, 1},
      {"", true, 1},
      {"0", true, 0},
      {"1", true, 1},
      {"2.5", true, 2.5},
      {"1000", true, 1000},
      {"1e2", true, 100},
      {"-0", true, 0},
      {"1e-320", true, 1e-320},  // subnormal, still in range
      // Anything else is refused and leaves the scale at 1, the real time.
      {"1000.5", false, 1},
      {"-1", false, 1},
      {"fast", false, 1},
      {"2x", false, 1},
      {"2 ", false, 1},
      {"nan", false, 1},
      {"inf", false, 1},
      {"1e400", false, 1},
  };
  for (const Case &c : cases) {
    double scale = -7;
    EXPECT_EQ(sim::ParseClockScale(c.text, &scale), c.ok) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(scale, c.scale) << (c.text ? c.text : "(unset)");
  }
}

// A hand-driven monotonic clock.
double g_now = 0;
double FakeNow() { return g_now; }

TEST(WallClock, ScalesTheTimeBetweenCalls) {
  g_now = 100;
  sim::WallClock clock(4, FakeNow);
  g_now = 100.5;
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 2);
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0);
  g_now = 101.75;
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 5);
  sim::WallClock frozen(0, FakeNow);
  g_now = 104;
  EXPECT_DOUBLE_EQ(frozen.Elapsed(), 0);
}

TEST(WallClock, AStallCountsAsFiveSecondsAtMost) {
  g_now = 10;
  sim::WallClock clock(2, FakeNow);
  g_now = 15;  // exactly the cap
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 10);
  g_now = 75;  // a minute stopped in a debugger or a suspended machine
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 10);
  g_now = 76;  // and the clock goes on from there
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 2);
}

}  // namespace
