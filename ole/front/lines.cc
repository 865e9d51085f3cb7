#include "ole/front/lines.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "ole/client/ole_app.h"
#include "ole/front/commands.h"
#include "ole/front/dispatch.h"
#include "ole/front/words.h"

namespace {

const int kCtrlZ = 0x1A;
int scriptDepth = 0;  // script files open now, one inside the other

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
  if (StartsWithSay(p)) {
    parsed.kind = LineKind::kRemark;
    parsed.remark = p + 3;
    return parsed;
  }
  char *comment = strchr(p, ';');
  if (comment) *comment = '\0';
  while (*p && parsed.count < kMaxLineWords) {
    while (IsWordBreak(*p)) p++;
    if (!*p) break;
    char *word = p;
    while (*p && !IsWordBreak(*p)) p++;
    if (*p) *p++ = '\0';
    if (!SameWord(word, "qelco")) parsed.words[parsed.count++] = word;
  }
  if (parsed.count == 0) return parsed;
  parsed.kind = SameWord(parsed.words[0], "leave") ? LineKind::kLeave : LineKind::kCommand;
  return parsed;
}

bool ReadLine(FILE *stream, char *buf, int size) {
  int n = 0;
  while (n < size - 1) {
    int c = GetTextChar(stream);
    if (c == EOF) break;
    buf[n++] = (char)c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n > 0;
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
  result = ExecuteCommand(app, parsed.count, parsed.words);
  return !SameWord(parsed.words[0], "quit");
}

bool ReadAndProcessLine(OleApp &app, FILE *stream, bool echo, CommandOutcome *outcome) {
  if (outcome) *outcome = CommandOutcome::kRan;
  char line[kLineSize];
  if (!ReadLine(stream, line, kLineSize)) return false;
  if (echo) printf("> %s", line);
  return ProcessLine(app, line, outcome);
}

CommandOutcome RunShell(OleApp &app) {
  fputs("Enter commands, \"leave\" to exit loop, or \"quit\" to quit QELMA and exit\n\n", stdout);
  CommandOutcome result = CommandOutcome::kRan, line;
  bool more;
  do {
    fputs("QELCO> ", stdout);
    fflush(stdout);
    more = ReadAndProcessLine(app, stdin, false, &line);
    result = FirstFailure(result, line);
  } while (more);
  return result;
}

CommandOutcome RunScriptFile(OleApp &app, const char *path) {
  if (scriptDepth >= kMaxScriptDepth) {
    fprintf(stderr, "FILE nesting too deep (%d levels): %s\n", kMaxScriptDepth,
            path ? path : "(null)");
    return CommandOutcome::kRefused;
  }
  FILE *file = path ? fopen(path, "r") : nullptr;
  if (!file) {
    int err = path ? errno : ENOENT;
    fprintf(stderr, "Can't open file %s: %s\n\n", path ? path : "(null)", strerror(err));
    return CommandOutcome::kFailed;
  }
  scriptDepth++;
  CommandOutcome result = CommandOutcome::kRan, line;
  bool more;
  do {
    more = ReadAndProcessLine(app, file, true, &line);
    result = FirstFailure(result, line);
  } while (more);
  scriptDepth--;
  fclose(file);
  return result;
}

CommandOutcome ShellCommand(OleApp &app, int, const char *const *) { return RunShell(app); }

CommandOutcome FileCommand(OleApp &app, int count, const char *const *words) {
  return RunScriptFile(app, count > 1 ? words[1] : nullptr);
}
