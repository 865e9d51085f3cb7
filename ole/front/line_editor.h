// The shell's input on a terminal: line editing, history kept between runs (up and down,
// Ctrl-R), and Tab completion of verbs, keywords and the loaded elements.
#ifndef OLE_FRONT_LINE_EDITOR_H
#define OLE_FRONT_LINE_EDITOR_H

#include "ole/front/completion.h"

#include <string>

struct editline;
struct history;

class LineEditor {
 public:
  enum class Read { kLine, kEnd, kInterrupted };

  // `historyPath` empty: no history file.
  LineEditor(const ElementLister &elements, const std::string &historyPath);
  ~LineEditor();
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;

  // Shows the prompt and reads one line, its line end kept. kEnd: Ctrl-D on an empty line or
  // the end of input; kInterrupted: Ctrl-C, the line typed so far dropped.
  Read ReadLine(std::string *line);

 private:
  static unsigned char CompleteWord(editline *el, int ch);
  void LoadHistory();
  void Remember(const std::string &line);

  editline *el_ = nullptr;
  history *history_ = nullptr;
  ElementLister elements_;
  std::string historyPath_;
};

// Where the history is kept: $QELCO_HISTORY when set (set but empty: nowhere), else
// ${XDG_STATE_HOME:-$HOME/.local/state}/qelco/history. A file there that is not a regular
// file of this user that nobody else can write, or is over 16 MiB, is neither read nor
// replaced: the shell says so once and keeps no history. Lines over 4096 bytes are not kept.
std::string HistoryPath();

#endif  // OLE_FRONT_LINE_EDITOR_H
