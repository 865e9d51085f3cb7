/*
 * Carries lines of text to the simulator as commands. ReadLine assembles one line, ProcessReadLine
 * echoes it and tells the observer, and ProcessLine splits it with ParseLine and passes the words
 * to ExecuteCommand. RunShell and RunScriptFile repeat that path until a line returns false,
 * folding the outcomes into the first failure. Both count themselves in loopDepth, which bounds
 * how deep they nest.
 */
#include "ole/front/lines.h"

#include "ole/client/ole_app.h"
#include "ole/front/commands.h"
#include "ole/front/dispatch.h"
#include "ole/front/interrupt.h"
#include "ole/front/script_hooks.h"
#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

const int kCtrlZ = 0x1A;
int loopDepth = 0;  // script and shell loops running now, one inside the other

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Setting bit 0x20 folds ASCII case: 'S' (0x53) becomes 's' (0x73). The NUL tests come first so
// that a shorter word is not read past its end. No break is needed after the three letters.
bool StartsWithSay(const char *p) {
  return p[0] && p[1] && p[2] && (p[0] | 0x20) == 's' && (p[1] | 0x20) == 'a' &&
         (p[2] | 0x20) == 'y';
}

// One character of text-mode input, or EOF. A Ctrl-Z is pushed back so that every later
// read meets it again and ends there too.
int GetTextChar(FILE *stream) {
  int c = getc(stream);
  if (c == kCtrlZ) {
    ungetc(c, stream);
    return EOF;
  }
  if (c != '\r') return c;
  // The character after a CR goes back unless it is a LF, so it is examined afresh: CR CR LF
  // yields a CR, then a line end.
  int next = getc(stream);
  if (next == '\n') return '\n';
  if (next != EOF) ungetc(next, stream);
  return '\r';
}

}  // namespace

ParsedLine ParseLine(char *line) {
  ParsedLine parsed;
  char *end = strchr(line, '\n');
  if (end) *end = '\0';
  char *p = line;
  while (isspace((unsigned char)*p)) p++;
  // Tested before the ';' cut, so a remark keeps its semicolons: "say a;b" gives " a;b", leading
  // space included.
  if (StartsWithSay(p)) {
    parsed.kind = LineKind::kRemark;
    parsed.remark = p + 3;
    return parsed;
  }
  char *comment = strchr(p, ';');
  if (comment) *comment = '\0';
  while (*p) {
    while (IsWordBreak(*p)) p++;
    if (!*p) break;
    char *word = p;
    while (*p && !IsWordBreak(*p)) p++;
    if (*p) *p++ = '\0';
    // This word is dropped wherever it stands, so "qelco leave" still leaves the loop and a line
    // of nothing else counts as empty.
    if (!AsciiEqualNoCase(word, "qelco")) parsed.words.push_back(word);
  }
  parsed.count = (int)parsed.words.size();
  if (parsed.count == 0) return parsed;
  parsed.kind = AsciiEqualNoCase(parsed.words[0], "leave") ? LineKind::kLeave : LineKind::kCommand;
  return parsed;
}

LineRead ReadLine(FILE *stream, std::string *line) {
  line->clear();
  size_t length = 0;  // the whole line's, though only the first bytes beyond the limit are kept
  bool nul = false;
  for (;;) {
    int c = GetTextChar(stream);
    if (c == EOF) break;
    if (c == '\n') {
      line->push_back('\n');
      break;
    }
    nul |= c == '\0';
    // Storing stops at kMaxLineLength + 1 bytes while the count goes on, so an overlong line is
    // consumed to its end and the next read starts on a new line.
    if (length++ <= (size_t)kMaxLineLength) line->push_back((char)c);
  }
  // A blank line still holds its '\n', so empty means nothing was read. A last line without a line
  // end is returned as a normal line.
  if (line->empty()) return LineRead::kEnd;
  if (length > (size_t)kMaxLineLength) return LineRead::kTooLong;
  return nul ? LineRead::kHasNul : LineRead::kLine;
}

bool ProcessLine(OleApp &app, char *line, CommandOutcome *outcome) {
  CommandOutcome ignored;
  CommandOutcome &result = outcome ? *outcome : ignored;
  result = CommandOutcome::kRan;
  ParsedLine parsed = ParseLine(line);
  switch (parsed.kind) {
    case LineKind::kEmpty:
      return true;
    case LineKind::kRemark:
      result = CallOutcome(app.Remark(parsed.remark));
      return true;
    case LineKind::kLeave:
      return false;
    case LineKind::kCommand:
      break;
  }
  result = ExecuteCommand(app, parsed.count, parsed.words.data());
  // "quit" ends the loop whatever its command's outcome was.
  return !AsciiEqualNoCase(parsed.words[0], "quit");
}

bool ReadAndProcessLine(OleApp &app, FILE *stream, bool echo, CommandOutcome *outcome) {
  // Set before the read so that reaching the end of the input counts as kRan and does not alter
  // the loop's result.
  if (outcome) *outcome = CommandOutcome::kRan;
  std::string line;
  LineRead read = ReadLine(stream, &line);
  if (read == LineRead::kEnd) return false;
  return ProcessReadLine(app, read, &line, echo, outcome);
}

bool ProcessReadLine(OleApp &app, LineRead read, std::string *text, bool echo,
                     CommandOutcome *outcome) {
  std::string &line = *text;
  // Stands for a skipped line; ProcessLine overwrites it for a line that runs. A skipped line does
  // not end the loop.
  CommandOutcome done = CommandOutcome::kRefused;
  bool more = true;
  if (read == LineRead::kLine) {
    if (echo) printf("> %s", line.c_str());
    if (lineObserver.lineRead) lineObserver.lineRead(line.c_str());
    // Must follow the echo and the observer, because ParseLine cuts the text up with NULs.
    more = ProcessLine(app, &line[0], &done);
  } else {
    if (lineObserver.lineRead) lineObserver.lineRead("(line skipped)\n");
    if (read == LineRead::kTooLong)
      fprintf(ErrorStream(), "Line skipped: longer than %d bytes\n", kMaxLineLength);
    else
      fputs("Line skipped: it holds a NUL byte\n", ErrorStream());
  }
  if (outcome) *outcome = done;
  if (lineObserver.lineDone) lineObserver.lineDone(done);
  return more;
}

CommandOutcome RunShell(OleApp &app) {
  if (loopDepth >= kMaxLoopDepth) {
    fprintf(ErrorStream(), "SHELL nesting too deep (%d levels): standard input\n", kMaxLoopDepth);
    return CommandOutcome::kRefused;
  }
  fputs("Enter commands, \"leave\" to exit loop, or \"quit\" to quit QELMA and exit\n\n", stdout);
  loopDepth++;
  CommandOutcome result = CommandOutcome::kRan, line;
#ifndef _WIN32
  // A person at a terminal gets line editing; a pipe or a file is read byte for byte, and
  // output to a pipe or a file gets the prompts as they stand.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    result = RunTerminalShell(app);
    loopDepth--;
    return result;
  }
#endif
  bool more;
  do {
    fputs("QELCO> ", stdout);
    // The prompt has no line end, so without a flush it could stay in the buffer while the read
    // waits.
    FlushStandardOutput();
    more = ReadAndProcessLine(app, stdin, false, &line);
    result = FirstFailure(result, line);
  } while (more);
  loopDepth--;
  return result;
}

CommandOutcome RunScriptFile(OleApp &app, const char *path) {
  if (loopDepth >= kMaxLoopDepth) {
    fprintf(ErrorStream(), "FILE nesting too deep (%d levels): %s\n", kMaxLoopDepth,
            path ? path : "(null)");
    return CommandOutcome::kRefused;
  }
  FILE *file = path ? fopen(path, "r") : nullptr;
  // Saved at once, before a later call can change errno; used only when the open failed.
  int err = path ? errno : ENOENT;
  // A folder opens here but reads nothing; refuse it at the open, as a text open would.
  struct stat info;
  if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    fclose(file);
    file = nullptr;
    err = EISDIR;
  }
  if (!file) {
    fprintf(ErrorStream(), "Can't open file %s: %s\n\n", path ? path : "(null)", strerror(err));
    return CommandOutcome::kFailed;
  }
  // Reported only after a successful open, so it pairs with the fileClosed call below.
  if (lineObserver.fileOpened) lineObserver.fileOpened(path);
  loopDepth++;
  CommandOutcome result = CommandOutcome::kRan, line;
  bool more;
  do {
    more = ReadAndProcessLine(app, file, true, &line);
    result = FirstFailure(result, line);
  } while (more && !Interrupted());  // Ctrl-C in the shell ends the script
  loopDepth--;
  fclose(file);
  if (lineObserver.fileClosed) lineObserver.fileClosed();
  return result;
}

CommandOutcome ShellCommand(OleApp &app, int, const char *const *) { return RunShell(app); }

CommandOutcome FileCommand(OleApp &app, int count, const char *const *words) {
  // Without a path, RunScriptFile reports ENOENT and returns kFailed.
  return RunScriptFile(app, count > 1 ? words[1] : nullptr);
}
