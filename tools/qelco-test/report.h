// What qelco-test prints: a line per scenario as it ends (PASS or FAIL, name, time), the
// failing lines under a FAIL, and the counts last. On a terminal a progress line stands
// below the results while scenarios run; on a pipe there are plain lines only.
#ifndef TOOLS_QELCO_TEST_REPORT_H
#define TOOLS_QELCO_TEST_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

// `text` safe to print to a terminal: control characters (ESC, CR, DEL, the C1 set, a line
// end unless `keepLineEnds`) written as `\xHH` (`\u0085` for C1), so a name or a failing
// line cannot move the cursor, recolour or retitle the terminal. Tabs stay.
std::string TerminalText(const std::string &text, bool keepLineEnds);

class Reporter {
 public:
  Reporter(FILE *out, bool progress, size_t total)
      : out_(out), progress_(progress), total_(total) {}

  void Ended(const std::string &name, bool passed, double seconds, const std::string &details);
  void Progress(const std::vector<std::string> &running);
  // The last line: "N passed, M failed".
  void Summary();

  size_t failed() const { return failed_; }

 private:
  void ClearProgress();

  FILE *out_;
  bool progress_;
  size_t total_, passed_ = 0, failed_ = 0;
  bool progressShown_ = false;
};

#endif  // TOOLS_QELCO_TEST_REPORT_H
