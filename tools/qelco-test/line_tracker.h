// Follows the script loops of one scenario, line by line, and writes each line that did not
// work to the scenario's report, named by its chain of file:line (outermost script first).
#ifndef TOOLS_QELCO_TEST_LINE_TRACKER_H
#define TOOLS_QELCO_TEST_LINE_TRACKER_H

#include "ole/front/outcome.h"

#include <string>
#include <vector>

class LineTracker {
 public:
  // `outputFd` is the scenario's transcript (standard output and error), read back for what a
  // failing line printed; failures are written to `reportFd`.
  LineTracker(int outputFd, int reportFd) : outputFd_(outputFd), reportFd_(reportFd) {}

  void Opened(const char *path);
  void Closed();
  void Read(const char *text);
  void Done(CommandOutcome outcome);
  // Writes a failure of the scenario as a whole (not of one line).
  void Fail(const std::string &what, const std::string &details);

  int failures() const { return failures_; }
  // "file:line" of the line read last, in the innermost script.
  std::string Where() const;

 private:
  struct File {
    std::string path;
    int line = 0;
    bool atLineStart = true;  // the next piece read begins a new line
  };
  struct PendingLine {
    std::string where;  // "file:line: " of this line, after those of the lines around it
    std::string text;   // without its line end
    long outputStart;   // transcript offset when it began to run
    int failuresBefore;
  };
  std::string OutputSince(long start) const;
  void Write(const std::string &text);

  int outputFd_, reportFd_;
  std::vector<File> files_;
  std::vector<PendingLine> pending_;
  int failures_ = 0;
};

#endif  // TOOLS_QELCO_TEST_LINE_TRACKER_H
