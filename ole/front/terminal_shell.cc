// The shell's loop when a person types at a terminal: the line editor reads, Ctrl-C ends the
// line or the command instead of the program, and Ctrl-D ends the shell on a line of its own.
#include "ole/client/call_core.h"
#include "ole/client/ole_app.h"
#include "ole/front/interrupt.h"
#include "ole/front/line_editor.h"
#include "ole/front/lines.h"
#include "platform/call_bound.h"
#include "platform/portable/std_streams.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace {

// How long Tab waits for the simulator's names: a person waits at the keyboard, and a healthy
// simulator answers in a few milliseconds. A Ctrl-C ends the wait at once.
const int kCompletionCallMs = 500;

bool CtrlC() { return Interrupted(); }

// One editor for the whole run, so nested shells share the history as it grows.
LineEditor &Editor(OleApp &app) {
  static std::unique_ptr<LineEditor> editor;
  if (!editor) {
    ElementLister elements = [&app](const char *kind) {
      std::vector<std::string> names;
      std::string text;
      // A simulator that does not answer in time loses its connection, as any call that
      // times out does; the next command connects again.
      CallBound bound(kCompletionCallMs, CtrlC);
      if (!LostServer() && app.ElementNames(kind, &text)) {
        std::istringstream words(text);
        for (std::string name; words >> name;) names.push_back(name);
      }
      return names;
    };
    editor.reset(new LineEditor(elements, HistoryPath()));
  }
  return *editor;
}

}  // namespace

CommandOutcome RunTerminalShell(OleApp &app) {
  InterruptScope ctrlC;
  LineEditor &editor = Editor(app);
  CommandOutcome result = CommandOutcome::kRan, outcome;
  for (;;) {
    FlushStandardOutput();
    ClearInterrupt();
    std::string line;
    LineEditor::Read read = editor.ReadLine(&line);
    if (read == LineEditor::Read::kInterrupted) continue;
    if (read == LineEditor::Read::kEnd) {
      fputs("\n", stdout);  // the user's own shell then prompts on a line of its own
      break;
    }
    // A connection lost (the simulator ended, or stopped answering) is made again before the
    // next command, as a new run of the program would make it; said once each time. A
    // simulator that ended while the prompt waited is found out by a probe first, so the
    // first command after it is the one that connects again.
    bool command = line.find_first_not_of(" \t\r\n") != std::string::npos;
    if (command && !LostServer()) app.Probe();
    if (LostServer() && command) {
      fputs("qelco: the connection to the simulator was lost; connecting again\n", stderr);
      if (!app.Reconnect()) {
        result = FirstFailure(result, CommandOutcome::kFailed);
        continue;
      }
    }
    // The editor's line ends with its line end.
    LineRead kind = line.size() > (size_t)kMaxLineLength + 1 ? LineRead::kTooLong : LineRead::kLine;
    bool more = ProcessReadLine(app, kind, &line, false, &outcome);
    result = FirstFailure(result, outcome);
    // The terminal showed the Ctrl-C that ended the command; the prompt goes below it.
    if (Interrupted()) fputs("\n", stdout);
    if (!more) break;
  }
  return result;
}
