// The shell's loop when a person types at a terminal: the line editor reads, Ctrl-C ends the
// line or the command instead of the program, and Ctrl-D ends the shell on a line of its own.
#include "ole/client/ole_app.h"
#include "ole/front/interrupt.h"
#include "ole/front/line_editor.h"
#include "ole/front/lines.h"
#include "platform/std_streams.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace {

// One editor for the whole run, so nested shells share the history as it grows.
LineEditor &Editor(OleApp &app) {
  static std::unique_ptr<LineEditor> editor;
  if (!editor) {
    ElementLister elements = [&app](const char *kind) {
      std::vector<std::string> names;
      std::string text;
      if (app.ElementNames(kind, &text)) {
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
