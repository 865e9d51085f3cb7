// The simulator's clock scale from QELMA_CLOCK_SCALE: a bad value is named in the log and the
// simulator runs in real time; a good one is used as it stands.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::World;

TEST(ClockScale, ABadScaleIsLoggedAndRealTimeUsed) {
  for (std::string bad : {"fast", "-1", "1001", "2x"}) {
    SCOPED_TRACE(bad);
    World w;
    w.SetEnv("QELMA_CLOCK_SCALE=" + bad);
    e2e::ExpectQuiet(w, {"load", e2e::JunctionLayout()});  // starts the simulator
    std::string log = w.ReadLog();
    EXPECT_NE(
        log.find("] QELMA_CLOCK_SCALE '" + bad + "' is not a number from 0 to 1000; using 1\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("] clock scale 1.000000\n"), std::string::npos) << log;
  }
}

TEST(ClockScale, AGoodScaleIsUsedWithoutComplaint) {
  World w;  // the harness freezes the clock: QELMA_CLOCK_SCALE=0
  e2e::ExpectQuiet(w, {"load", e2e::JunctionLayout()});
  std::string log = w.ReadLog();
  EXPECT_NE(log.find("] clock scale 0.000000\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("is not a number"), std::string::npos) << log;
}

}  // namespace
