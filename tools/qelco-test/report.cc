#include "tools/qelco-test/report.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int TerminalWidth(FILE *out) {
  winsize ws;
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

void Reporter::ClearProgress() {
  if (!progressShown_) return;
  fputs("\r\033[K", out_);
  progressShown_ = false;
}

void Reporter::Ended(const std::string &name, bool passed, double seconds,
                     const std::string &details) {
  ClearProgress();
  (passed ? passed_ : failed_)++;
  fprintf(out_, "%s %s (%.2f s)\n", passed ? "PASS" : "FAIL", name.c_str(), seconds);
  fputs(details.c_str(), out_);
  fflush(out_);
}

void Reporter::Progress(const std::vector<std::string> &running) {
  if (!progress_) return;
  std::string line = "[" + std::to_string(passed_ + failed_) + "/" + std::to_string(total_) + "] " +
                     std::to_string(failed_) + " failed, running:";
  for (const std::string &name : running) line += " " + name;
  size_t width = (size_t)TerminalWidth(out_) - 1;
  if (line.size() > width) line = line.substr(0, width - 3) + "...";
  ClearProgress();
  fputs(line.c_str(), out_);
  fflush(out_);
  progressShown_ = true;
}

void Reporter::Summary() {
  ClearProgress();
  fprintf(out_, "%zu passed, %zu failed\n", passed_, failed_);
  fflush(out_);
}
