// Small helpers shared by the unit tests: output capture and texts the platform gives.
#ifndef TESTS_OLE_TEST_UTIL_H
#define TESTS_OLE_TEST_UTIL_H

#include "ole/client/call_core.h"
#include "ole/front/outcome.h"
#include "tests/ole/fake_dispatch.h"

#include <gtest/gtest.h>

#include <string>

struct Output {
  std::string out;
  std::string err;
};

// Captures standard output and standard error while it lives; Finish() returns them.
class Capture {
 public:
  Capture() {
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  Output Finish() {
    fflush(stdout);
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }
};

// The text ErrorText gives for `code`.
inline std::string TextOf(HRESULT code) { return ErrorText(code); }

// An outcome as a word, for messages that compare outcomes.
inline const char *OutcomeName(CommandOutcome o) {
  switch (o) {
    case CommandOutcome::kRan:
      return "ran";
    case CommandOutcome::kRefused:
      return "refused";
    case CommandOutcome::kFailed:
      return "failed";
    case CommandOutcome::kCheckFailed:
      return "check failed";
  }
  return "?";
}

// An argument as "TYPE:value".
std::string Describe(const ArgRecord &arg);
std::vector<std::string> DescribeArgs(const InvokeRecord &record);

#endif  // TESTS_OLE_TEST_UTIL_H
