#include "tools/qelco-test/line_tracker.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// A tracker over a transcript and a report, both temporary files.
class Tracker : public ::testing::Test {
 protected:
  Tracker() {
    char out[] = "/tmp/qelco-tracker-out-XXXXXX", rep[] = "/tmp/qelco-tracker-rep-XXXXXX";
    output_ = mkstemp(out);
    report_ = mkstemp(rep);
    unlink(out);
    unlink(rep);
  }
  ~Tracker() override {
    close(output_);
    close(report_);
  }
  void Say(const std::string &text) {
    ASSERT_EQ(write(output_, text.data(), text.size()), (ssize_t)text.size());
  }
  std::string Report() {
    std::string text(4096, '\0');
    ssize_t n = pread(report_, &text[0], text.size(), 0);
    text.resize(n > 0 ? (size_t)n : 0);
    return text;
  }
  int output_, report_;
};

TEST_F(Tracker, NamesFailingLinesByTheirChain) {
  LineTracker t(output_, report_);
  t.Opened("top.qel");
  t.Read("LOAD x\n");  // top.qel:1
  t.Done(CommandOutcome::kRan);
  t.Read("FILE _inner.qel\n");  // top.qel:2
  t.Opened("_inner.qel");
  t.Read("; note\n");
  t.Done(CommandOutcome::kRan);
  t.Read("VERIFY A\n");  // _inner.qel:2
  Say("Script Logic check failure: term A FALSE.\n");
  t.Done(CommandOutcome::kCheckFailed);
  t.Closed();
  t.Done(CommandOutcome::kCheckFailed);  // the FILE line, already reported through its script
  t.Read("WINDOW x");                    // top.qel:3, the last line, without a line end
  t.Done(CommandOutcome::kRefused);      // said nothing of its own
  t.Closed();
  EXPECT_EQ(t.failures(), 2);
  EXPECT_EQ(Report(),
            "  top.qel:2: _inner.qel:2: VERIFY A\n"
            "    Script Logic check failure: term A FALSE.\n"
            "  top.qel:3: WINDOW x\n"
            "    the command was refused\n");
}

TEST_F(Tracker, AFileLineThatFailsItselfIsReported) {
  LineTracker t(output_, report_);
  t.Opened("top.qel");
  t.Read("FILE missing.qel\n");
  Say("Can't open file missing.qel: No such file or directory\n\n");
  t.Done(CommandOutcome::kFailed);
  EXPECT_EQ(Report(),
            "  top.qel:1: FILE missing.qel\n"
            "    Can't open file missing.qel: No such file or directory\n");
}

}  // namespace
