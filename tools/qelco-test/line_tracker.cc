#include "tools/qelco-test/line_tracker.h"

#include "platform/portable/ascii.h"
#include "tools/qelco-test/expected_refusal.h"
#include "tools/qelco-test/line_hints.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Said when a failing line printed nothing of its own.
const char *OutcomeText(CommandOutcome outcome) {
  switch (outcome) {
    case CommandOutcome::kRan:
      break;
    case CommandOutcome::kRefused:
      return "the command was refused";
    case CommandOutcome::kFailed:
      return "the command failed";
    case CommandOutcome::kCheckFailed:
      return "a VERIFY term does not hold";
  }
  return "";
}

// What a failing line said is shown up to this many lines; the transcript has the rest.
const int kMaxShownLines = 12;

// The first lines of `text`, each indented by four blanks, the trailing line ends dropped;
// the rest is counted, with `where` saying where to find it.
std::string Indented(const std::string &text, const char *where = " in the transcript") {
  std::string out;
  size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return out;
  int lines = 0, more = 0;
  for (size_t at = 0; at <= end; lines++) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos || nl > end) nl = end + 1;
    if (lines < kMaxShownLines)
      out += "    " + text.substr(at, nl - at) + "\n";
    else
      more++;
    at = nl + 1;
  }
  if (more)
    out += "    ... " + std::to_string(more) + (more == 1 ? " more line" : " more lines") + where +
           "\n";
  return out;
}

// The terms a failed check printed as not holding: VERIFY's "Script Logic check failure: term
// X FALSE." and WAIT ... UNTIL's "Waited N ms: term X still FALSE.", each named once.
std::vector<std::string> FalseTerms(const std::string &said) {
  std::vector<std::string> terms;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(": term ");
    size_t end = line.rfind(" FALSE.");
    if (at == std::string::npos || end == std::string::npos || end < at + 7) continue;
    if (line.compare(0, 27, "Script Logic check failure:") != 0 &&
        line.compare(0, 7, "Waited ") != 0)
      continue;
    std::string term = line.substr(at + 7, end - at - 7);
    if (term.size() > 6 && term.compare(term.size() - 6, 6, " still") == 0)
      term.erase(term.size() - 6);
    if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
  }
  return terms;
}

// Whether a line's command is one whose failure is always the simulator's answer: not a
// script or a shell (judged by their lines) and not WAIT (whose simulated bound is ours).
bool AsksTheSimulator(const std::string &text) {
  std::istringstream words(text);
  std::string verb;
  while (words >> verb && AsciiEqualNoCase(verb.c_str(), "qelco")) {
  }
  for (const char *ours : {"file", "shell", "wait"})
    if (AsciiEqualNoCase(verb.c_str(), ours)) return false;
  return !verb.empty() && verb[0] != ';';
}

}  // namespace

void LineTracker::Opened(const char *path) { files_.push_back({path ? path : "(null)"}); }

void LineTracker::Closed() {
  if (!files_.empty()) files_.pop_back();
}

void LineTracker::Read(const char *text) {
  std::string where = pending_.empty() ? "" : pending_.back().where;
  if (files_.empty()) files_.push_back({"(standard input)"});
  File &file = files_.back();
  if (file.atLineStart) file.line++;
  size_t n = strlen(text);
  file.atLineStart = n > 0 && text[n - 1] == '\n';
  std::string line(text, file.atLineStart ? n - 1 : n);
  where += file.path + ":" + std::to_string(file.line) + ": ";
  ExpectedRefusal expected;
  bool expects = ExpectsRefusal(line, &expected);
  pending_.push_back({where, line, std::string("> ") + text, (long)lseek(outputFd_, 0, SEEK_CUR),
                      ++linesRead_, expects, expected.message, expected.byInterlocking});
}

std::string LineTracker::Where() const {
  if (files_.empty()) return "";
  return files_.back().path + ":" + std::to_string(files_.back().line);
}

void LineTracker::Done(CommandOutcome outcome) {
  if (pending_.empty()) return;
  PendingLine line = pending_.back();
  pending_.pop_back();
  std::string said = OutputSince(line.outputStart);
  // A layout's comment in a script is an unknown verb to the front end; said so in one line.
  if (IsHashComment(line.text) && outcome != CommandOutcome::kRan)
    return Fail(line.where + kHashComment, "");
  std::string reason = Reason(line, outcome);
  if (line.expectsRefusal) return CheckRefusal(line, outcome, said, reason);
  // A FILE line whose script ran is judged by its lines, which reported themselves.
  if (outcome == CommandOutcome::kRan || linesRead_ != line.readAs) return;
  // A golden file records errors, not checks: a VERIFY term that does not hold fails the
  // scenario even where the golden transcript has the same failure.
  if (outcome != CommandOutcome::kCheckFailed && GoldenRecords(line, said)) return;
  if (outcome == CommandOutcome::kCheckFailed)
    return Fail(line.where + line.text, said, CheckState(said));
  // An unknown verb prints the whole command summary; the report needs its first line only.
  std::string unknown =
      outcome == CommandOutcome::kRefused && said.compare(0, 23, "Unknown QELMA command: ") == 0
          ? UnknownVerbLine(line.text)
          : "";
  if (!unknown.empty()) return Fail(line.where + line.text, unknown + "\n");
  std::string details = said.find_first_not_of("\r\n") == std::string::npos
                            ? OutcomeText(outcome) + std::string("\n")
                            : said;
  // Under a line the interlocking refused: its reason, unless what the line printed says it
  // already (a refusal's own description), and where the trains were.
  std::string state =
      reason.empty() || said.find(reason) != std::string::npos ? "" : "why: " + reason + "\n";
  Fail(line.where + line.text, details, reason.empty() ? "" : state + Trains());
}

std::string LineTracker::Trains() const {
  std::string trains = trainPlaces_ ? trainPlaces_() : "";
  return trains.empty() ? "" : trains + "\n";
}

std::string LineTracker::CheckState(const std::string &said) const {
  std::string state;
  if (relayReason_)
    for (const std::string &term : FalseTerms(said)) {
      std::string why = relayReason_(term[0] == '!' ? term.substr(1) : term);
      if (!why.empty()) state += "why: " + why + "\n";
    }
  return state + Trains();
}

std::string LineTracker::Reason(const PendingLine &line, CommandOutcome outcome) const {
  if (outcome != CommandOutcome::kFailed || !why_ || !AsksTheSimulator(line.text)) return "";
  return why_();
}

// Whether the golden transcript holds this line's echo and all it printed: where the run has
// it, or (when something before it printed differently) anywhere.
bool LineTracker::GoldenRecords(const PendingLine &line, const std::string &said) const {
  if (!haveGolden_) return false;
  std::string piece = line.echo + said;
  long at = line.outputStart - (long)line.echo.size();
  if (at >= 0 && (size_t)at <= golden_.size() &&
      golden_.compare((size_t)at, piece.size(), piece) == 0)
    return true;
  return golden_.find(piece) != std::string::npos;
}

void LineTracker::CheckRefusal(const PendingLine &line, CommandOutcome outcome,
                               const std::string &said, const std::string &reason) {
  bool refused = outcome == CommandOutcome::kRefused || outcome == CommandOutcome::kFailed;
  // qelco's own rules refuse before the interlocking is asked; the interlocking's refusals
  // come back from the simulator, with its reason.
  bool byInterlocking = outcome == CommandOutcome::kFailed && AsksTheSimulator(line.text);
  bool says = said.find(line.message) != std::string::npos ||
              (!reason.empty() && reason.find(line.message) != std::string::npos);
  if (refused && says && (byInterlocking || !line.byInterlocking)) return;
  std::string expected = line.byInterlocking ? "refused by the interlocking" : "refused";
  if (!line.message.empty()) expected += ", saying \"" + line.message + "\"";
  std::string actual = outcome == CommandOutcome::kRan ? "carried out"
                       : !refused                      ? OutcomeText(outcome)
                       : !line.byInterlocking          ? "refused"
                       : byInterlocking                ? "refused by the interlocking"
                                                       : "refused by qelco's own check";
  std::string details = "expected: " + expected + "\nactual: " + actual;
  if (said.find_first_not_of("\r\n") == std::string::npos) {
    details += "\n";
  } else {
    details += ", saying:\n";
    for (size_t at = 0; at < said.size();) {
      size_t nl = said.find('\n', at);
      if (nl == std::string::npos) nl = said.size() - 1;
      details += "  " + said.substr(at, nl + 1 - at);
      at = nl + 1;
    }
  }
  Fail(line.where + line.text, details, reason.empty() ? "" : "why: " + reason + "\n" + Trains());
}

void LineTracker::Fail(const std::string &what, const std::string &details,
                       const std::string &state) {
  failures_++;
  Write("  " + what + "\n" + Indented(details) + Indented(state, ""));
}

std::string LineTracker::OutputSince(long start) const {
  std::string text;
  char buf[4096];
  for (off_t at = start;;) {
    ssize_t n = pread(outputFd_, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, (size_t)n);
    at += n;
  }
  return text;
}

void LineTracker::Write(const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(reportFd_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += (size_t)n;
  }
}
