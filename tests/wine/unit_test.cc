// The client's call-shape unit tests, cross-built, against Wine's oleaut32.
#include "tests/wine/wine.h"

#include <gtest/gtest.h>

// Left out: the system text of DISP_E_UNKNOWNNAME, which Wine lacks (it prints the fallback
// "Error 0x80020006"; Windows has its text). See docs/windows.md.
TEST(WineUnit, CallShapesHoldOnTheRealAutomationFunctions) {
  wine::Prefix prefix;
  ASSERT_TRUE(prefix.ok());
  e2e::Result r = prefix.Run(wine::WindowsProgram("ole_tests.exe"),
                             {"--gtest_filter=-ErrorText.KnownAndUnknownCodes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}
