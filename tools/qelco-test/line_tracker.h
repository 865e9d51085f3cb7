// Follows the script loops of one scenario, line by line, and writes each line that did not
// work to the scenario's report, named by its chain of file:line (outermost script first).
// A line that expects a refusal (expected_refusal.h) works when it is refused; with a golden
// transcript, a command error that the golden file records is expected too.
#ifndef TOOLS_QELCO_TEST_LINE_TRACKER_H
#define TOOLS_QELCO_TEST_LINE_TRACKER_H

#include "ole/front/outcome.h"

#include <functional>
#include <string>
#include <vector>

class LineTracker {
 public:
  // `outputFd` is the scenario's transcript (standard output and error), read back for what a
  // failing line printed; failures are written to `reportFd`.
  LineTracker(int outputFd, int reportFd) : outputFd_(outputFd), reportFd_(reportFd) {}

  // The scenario's golden transcript, when it has one.
  void UseGolden(const std::string &golden) {
    golden_ = golden;
    haveGolden_ = true;
  }
  // Where the interlocking's reason for the last refusal is read (the simulator's Why on the
  // scenario's connection). A line the interlocking refused is matched against it as well as
  // against what it printed, and a failing one shows it.
  void UseReasons(std::function<std::string()> why) { why_ = std::move(why); }
  // Where the state a failed check met is read: why a relay stands as it does (the
  // simulator's RelayReason) and where the trains are (TrainPlaces). Under a VERIFY or a
  // WAIT ... UNTIL that failed, each false term's reason and each train's place are shown.
  void UseStateReaders(std::function<std::string(const std::string &)> relayReason,
                       std::function<std::string()> trainPlaces) {
    relayReason_ = std::move(relayReason);
    trainPlaces_ = std::move(trainPlaces);
  }

  void Opened(const char *path);
  void Closed();
  void Read(const char *text);
  void Done(CommandOutcome outcome);
  // Writes a failure of the scenario as a whole (not of one line). `state`, the state that
  // explains it, follows what was said; neither is in the transcript's place of the other.
  void Fail(const std::string &what, const std::string &details, const std::string &state = "");

  int failures() const { return failures_; }
  int linesRead() const { return linesRead_; }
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
    std::string echo;   // what the script loop echoed before it ran
    long outputStart;   // transcript offset when it began to run
    int readAs;         // linesRead_ once it was read: more after it are lines of its script
    bool expectsRefusal;
    std::string message;  // what that refusal must print, or empty for any
    bool byInterlocking;  // the refusal must be the interlocking's
  };
  // The interlocking's reason when it refused this line, or "".
  std::string Reason(const PendingLine &line, CommandOutcome outcome) const;
  std::string OutputSince(long start) const;
  bool GoldenRecords(const PendingLine &line, const std::string &said) const;
  void CheckRefusal(const PendingLine &line, CommandOutcome outcome, const std::string &said,
                    const std::string &reason);
  void Write(const std::string &text);

  int outputFd_, reportFd_;
  std::vector<File> files_;
  std::vector<PendingLine> pending_;
  int failures_ = 0;
  int linesRead_ = 0;
  std::string golden_;
  bool haveGolden_ = false;
  std::function<std::string()> why_;
  std::function<std::string(const std::string &)> relayReason_;
  std::function<std::string()> trainPlaces_;
  // What the failed check's false terms and the trains were, as lines.
  std::string CheckState(const std::string &said) const;
  // Where each train is, a line each, or "".
  std::string Trains() const;
};

#endif  // TOOLS_QELCO_TEST_LINE_TRACKER_H
