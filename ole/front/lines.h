// Text lines as commands: the line rules, script files and the interactive shell.
#ifndef OLE_FRONT_LINES_H
#define OLE_FRONT_LINES_H

#include "ole/front/outcome.h"

#include <cstdio>
#include <string>
#include <vector>

class OleApp;

// The longest line run, in bytes, its line end not counted. A longer one is skipped whole.
const int kMaxLineLength = 16384;
// Script and shell loops open at once, one inside the other.
const int kMaxLoopDepth = 16;

// What one line asks for.
enum class LineKind { kEmpty, kRemark, kLeave, kCommand };

struct ParsedLine {
  LineKind kind = LineKind::kEmpty;
  const char *remark = nullptr;     // kRemark: the text after "say"
  int count = 0;                    // kCommand: the number of words
  std::vector<const char *> words;  // kCommand: every word of the line, verb first
};

// Applies the line rules to `line` (modified in place; the result points into it).
ParsedLine ParseLine(char *line);

// How reading one line went.
enum class LineRead {
  kLine,     // a line, in `line`
  kEnd,      // the end of the input (or a read error) with nothing read
  kTooLong,  // a line longer than kMaxLineLength, read to its end and dropped
  kHasNul,   // a line holding a NUL byte, dropped
};

// Reads one whole line, the line end kept, as a text stream does: a CR before a LF is
// dropped, a lone CR kept, and a Ctrl-Z ends the input for good.
LineRead ReadLine(FILE *stream, std::string *line);

// Carries out one line; false ends the loop that read it. What the line did goes to
// `outcome` when given (kRan for a line that asks for nothing).
bool ProcessLine(OleApp &app, char *line, CommandOutcome *outcome = nullptr);
bool ReadAndProcessLine(OleApp &app, FILE *stream, bool echo, CommandOutcome *outcome = nullptr);
// The same for a line already read as `read` says (kLine, kTooLong or kHasNul).
bool ProcessReadLine(OleApp &app, LineRead read, std::string *line, bool echo,
                     CommandOutcome *outcome);
// The loops' outcome is that of their first line that was not carried out.
CommandOutcome RunShell(OleApp &app);
// The shell's loop on a terminal, with line editing (terminal_shell.cc).
CommandOutcome RunTerminalShell(OleApp &app);
// Runs the lines of `path` (null when FILE had none), echoing each.
CommandOutcome RunScriptFile(OleApp &app, const char *path);

#endif  // OLE_FRONT_LINES_H
