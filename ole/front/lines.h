// Text lines as commands: the line rules, script files and the interactive shell.
#ifndef OLE_FRONT_LINES_H
#define OLE_FRONT_LINES_H

#include <cstdio>

#include "ole/front/outcome.h"

class OleApp;

const int kLineSize = 128;
const int kMaxLineWords = 10;
const int kMaxScriptDepth = 16;

// What one line asks for.
enum class LineKind { kEmpty, kRemark, kLeave, kCommand };

struct ParsedLine {
  LineKind kind = LineKind::kEmpty;
  const char *remark = nullptr;  // kRemark: the text after "say"
  int count = 0;                 // kCommand: the words, verb first
  const char *words[kMaxLineWords] = {};
};

// Applies the line rules to `line` (modified in place; the result points into it).
ParsedLine ParseLine(char *line);

// Reads one line of at most size-1 bytes, the line end kept, as a text stream does: a CR
// before a LF is dropped, a lone CR kept, and a Ctrl-Z ends the input for good.
bool ReadLine(FILE *stream, char *buf, int size);

// Carries out one line; false ends the loop that read it. What the line did goes to
// `outcome` when given (kRan for a line that asks for nothing).
bool ProcessLine(OleApp &app, char *line, CommandOutcome *outcome = nullptr);
bool ReadAndProcessLine(OleApp &app, FILE *stream, bool echo, CommandOutcome *outcome = nullptr);
// The loops' outcome is that of their first line that was not carried out.
CommandOutcome RunShell(OleApp &app);
// Runs the lines of `path` (null when FILE had none), echoing each.
CommandOutcome RunScriptFile(OleApp &app, const char *path);

#endif  // OLE_FRONT_LINES_H
