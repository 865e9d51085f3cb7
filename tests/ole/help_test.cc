// The help texts, byte for byte.
#include "ole/front/help.h"

#include "tests/ole/test_util.h"
#include "tests/usage_text.h"

#include <string>

namespace {

using usage_text::kBanner;
using usage_text::kSummary;

TEST(Help, CommandSummaryByteForByte) {
  Capture capture;
  PrintCommandHelp();
  Output o = capture.Finish();
  EXPECT_EQ(o.out, kSummary);
  EXPECT_EQ(o.err, "");
}

TEST(Help, UsageByteForByte) {
  Capture capture;
  PrintUsage();
  Output o = capture.Finish();
  // The join is part of the check: the banner first, then the summary of the test above, with no
  // byte between them or after them.
  EXPECT_EQ(o.out, std::string(kBanner) + kSummary);
  EXPECT_EQ(o.err, "");
}

}  // namespace
