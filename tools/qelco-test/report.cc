/*
 * Prints results to a stream and keeps at most one erasable progress line beneath them. Ended and
 * Summary wipe that line before they write, and progressShown_ records whether there is one to
 * wipe. Names and details pass through TerminalText on their way out.
 */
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

std::string TerminalText(const std::string &text, bool keepLineEnds) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    if (c == '\t' || (c == '\n' && keepLineEnds)) {
      out += (char)c;
    } else if (c < 0x20 || c == 0x7F) {
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
               (unsigned char)text[i + 1] <= 0x9F) {
      snprintf(buf, sizeof buf, "\\u%04x", (unsigned char)text[++i]);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out;
}

void Reporter::ClearProgress() {
  if (!progressShown_) return;
  fputs("\r\033[K", out_);
  progressShown_ = false;
}

void Reporter::Ended(const std::string &name, bool passed, double seconds,
                     const std::string &details) {
  ClearProgress();
  (passed ? passed_ : failed_)++;
  fprintf(out_, "%s %s (%.2f s)\n", passed ? "PASS" : "FAIL", TerminalText(name, false).c_str(),
          seconds);
  fputs(TerminalText(details, true).c_str(), out_);
  fflush(out_);
}

void Reporter::Progress(const std::vector<std::string> &running) {
  if (!progress_) return;
  std::string line = "[" + std::to_string(passed_ + failed_) + "/" + std::to_string(total_) + "] " +
                     std::to_string(failed_) + " failed, running:";
  for (const std::string &name : running) line += " " + TerminalText(name, false);
  // One column is kept free because ClearProgress erases only the row the cursor is on.
  // TerminalWidth returns at least 11, so width is at least 10 and width - 3 cannot wrap below
  // zero.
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
