#include "ole/front/line_editor.h"

#include "ole/front/interrupt.h"
#include "platform/files.h"
#include "platform/ole_home.h"

#include <histedit.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const int kHistoryEntries = 1000;
// A line longer than this is not kept (the shell reads commands of a few words), and a file
// larger than the entries at that length could make (written escaped, up to four bytes a
// byte) is not read.
const size_t kMaxHistoryLine = 4096;
const long long kMaxHistoryBytes = 16ll << 20;
const size_t kListWidth = 78;

const char *Prompt(EditLine *) { return "QELCO> "; }

volatile sig_atomic_t resized = 0;  // the window changed size since the editor last looked
struct sigaction previousResize;

void OnResize(int) { resized = 1; }

// Tells the editor the window's new width, so that a long line wraps where the terminal wraps.
void CatchUpWithResize(EditLine *el) {
  if (!resized) return;
  resized = 0;
  el_resize(el);
}

// Ctrl-Z while a line is edited: the terminal goes back to the modes the editor found before
// the program stops, and the line is drawn again when it goes on.
volatile sig_atomic_t continued = 0;
termios cookedModes;

void OnStop(int) {
  tcsetattr(STDIN_FILENO, TCSADRAIN, &cookedModes);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &byDefault, nullptr);
  raise(SIGTSTP);  // stops the program as soon as this handler returns
}

void OnContinue(int);

// Installs the handlers for one line, keeping the ones they replace.
class StopHandlers {
 public:
  StopHandlers() {
    haveModes_ = tcgetattr(STDIN_FILENO, &cookedModes) == 0;
    if (!haveModes_) return;
    Install(SIGTSTP, OnStop, &stop_);
    Install(SIGCONT, OnContinue, &resume_);
  }
  ~StopHandlers() {
    if (!haveModes_) return;
    sigaction(SIGTSTP, &stop_, nullptr);
    sigaction(SIGCONT, &resume_, nullptr);
  }
  StopHandlers(const StopHandlers &) = delete;
  StopHandlers &operator=(const StopHandlers &) = delete;

  // No SA_RESTART: the read of the terminal returns, so the line is drawn again at once.
  static void Install(int signal, void (*handler)(int), struct sigaction *previous) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, previous);
  }

 private:
  bool haveModes_;
  struct sigaction stop_, resume_;
};

void OnContinue(int) {
  continued = 1;
  StopHandlers::Install(SIGTSTP, OnStop, nullptr);
}

// Reads one character of the terminal. A Ctrl-C makes it fail, which ends the line at once;
// a resized window is taken in before the character is handled.
int GetChar(EditLine *el, wchar_t *out) {
  mbstate_t state = {};
  for (;;) {
    if (Interrupted()) {
      errno = EINTR;
      return -1;
    }
    char c;
    ssize_t k = read(STDIN_FILENO, &c, 1);
    CatchUpWithResize(el);
    if (k == 0) return 0;
    if (k < 0) {
      if (errno != EINTR) return -1;
      if (continued) {
        // Another program may have changed the terminal's modes and written on it meanwhile.
        continued = 0;
        el_set(el, EL_PREP_TERM, 0);
        el_set(el, EL_PREP_TERM, 1);
        el_set(el, EL_REFRESH);
      }
      continue;
    }
    size_t r = mbrtowc(out, &c, 1, &state);
    if (r == (size_t)-2) continue;  // more bytes of the character to come
    if (r == (size_t)-1) {
      state = mbstate_t();  // not a character here: dropped
      continue;
    }
    return 1;
  }
}

// Ctrl-D: on an empty line the end of input, the key itself not shown (the shell writes the
// line end); elsewhere it deletes the character under the cursor.
unsigned char EndOrDelete(EditLine *el, int) {
  const LineInfo *info = el_line(el);
  if (info->buffer == info->lastchar) return CC_EOF;
  if (info->cursor == info->lastchar) return CC_ERROR;
  el_cursor(el, 1);
  el_deletestr(el, 1);
  return CC_REFRESH;
}

bool AllBlank(const std::string &line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Makes each missing folder of `path`'s parent, private to the user.
void MakeParents(const std::string &path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0700);
}

// Why the history file open as `fd` is not to be read or replaced: the rules of the registry
// (a regular file of this user, or of root, that nobody else can write) and a size bound.
std::string HistoryProblem(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  std::string untrusted = Untrusted(st);
  if (!untrusted.empty()) return untrusted;
  if (st.st_size > kMaxHistoryBytes) return "larger than 16 MiB";
  return std::string();
}

// The entries of `h` from the oldest on.
std::vector<std::string> Entries(History *h) {
  std::vector<std::string> entries;
  HistEvent event;
  for (int more = history(h, &event, H_LAST); more >= 0; more = history(h, &event, H_PREV))
    entries.push_back(event.str);
  return entries;
}

}  // namespace

std::string HistoryPath() {
  if (const char *set = getenv("QELCO_HISTORY")) return set;
  const char *state = getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/qelco/history";
  const char *home = getenv("HOME");
  if (!home || !home[0]) return std::string();
  return std::string(home) + "/.local/state/qelco/history";
}

LineEditor::LineEditor(const ElementLister &elements, const std::string &historyPath)
    : elements_(elements), historyPath_(historyPath) {
  setlocale(LC_CTYPE, "");  // so that the editor shows and moves over what the user types
  el_ = el_init("qelco", stdin, stdout, stderr);
  history_ = history_init();
  HistEvent event;
  history(history_, &event, H_SETSIZE, kHistoryEntries);
  history(history_, &event, H_SETUNIQUE, 1);
  LoadHistory();
  el_set(el_, EL_EDITOR, "emacs");
  el_set(el_, EL_SIGNAL, 0);
  // Restarted calls: a resize must not make a read or a write fail anywhere in the program.
  struct sigaction onResize = {};
  onResize.sa_handler = OnResize;
  sigemptyset(&onResize.sa_mask);
  onResize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &onResize, &previousResize);
  el_set(el_, EL_PROMPT, Prompt);
  el_set(el_, EL_GETCFN, GetChar);
  el_set(el_, EL_HIST, history, history_);
  el_set(el_, EL_CLIENTDATA, this);
  // The wide form keeps these names as given; the narrow one copies them and never frees them.
  el_wset(el_, EL_ADDFN, L"qelco-complete", L"Complete a verb, keyword or element", CompleteWord);
  el_wset(el_, EL_ADDFN, L"qelco-end-or-delete", L"End the input or delete a character",
          EndOrDelete);
  el_set(el_, EL_BIND, "^I", "qelco-complete", nullptr);
  el_set(el_, EL_BIND, "^D", "qelco-end-or-delete", nullptr);
  el_set(el_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
}

// Reads the history file, opened without following a link or waiting on a FIFO, and only
// when it passes HistoryProblem; otherwise the shell keeps no history this time, and says so.
void LineEditor::LoadHistory() {
  if (historyPath_.empty()) return;
  int fd = open(historyPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return;  // none yet: the first line makes it
  std::string problem =
      fd < 0 ? (errno == ELOOP ? "a symbolic link" : strerror(errno)) : HistoryProblem(fd);
  if (problem.empty()) {
    // The file checked is read through its descriptor, so it is the one read.
    HistEvent event;
    history(history_, &event, H_LOAD, ("/proc/self/fd/" + std::to_string(fd)).c_str());
    std::vector<std::string> entries = Entries(history_);
    bool tooLong = false;
    for (const std::string &e : entries) tooLong |= e.size() > kMaxHistoryLine;
    if (tooLong) {
      history(history_, &event, H_CLEAR);
      for (const std::string &e : entries)
        if (e.size() <= kMaxHistoryLine) history(history_, &event, H_ENTER, e.c_str());
    }
  }
  if (fd >= 0) close(fd);
  if (problem.empty()) return;
  fprintf(stderr, "qelco: %s; no history is kept\n", Refusal(historyPath_, problem).c_str());
  historyPath_.clear();
}

LineEditor::~LineEditor() {
  sigaction(SIGWINCH, &previousResize, nullptr);
  el_end(el_);
  history_end(history_);
}

LineEditor::Read LineEditor::ReadLine(std::string *line) {
  fflush(stdout);
  CatchUpWithResize(el_);  // resized while a command ran
  int count = 0;
  const char *text;
  {
    StopHandlers ctrlZ;
    text = el_gets(el_, &count);
  }
  if (!text && count < 0 && Interrupted()) {
    fputs("^C\n", stdout);
    return Read::kInterrupted;
  }
  if (!text || count <= 0) return Read::kEnd;
  line->assign(text);
  if (!AllBlank(*line)) Remember(*line);
  return Read::kLine;
}

// Adds a line to the history and writes the history out whole, through a private file
// renamed into place, so the file is never seen half written.
void LineEditor::Remember(const std::string &line) {
  std::string entry = line;
  if (!entry.empty() && entry.back() == '\n') entry.pop_back();
  if (entry.size() > kMaxHistoryLine) return;
  HistEvent event;
  history(history_, &event, H_ENTER, entry.c_str());
  if (historyPath_.empty()) return;
  MakeParents(historyPath_);
  int error = 0;
  ReplaceFile(
      historyPath_,
      [this, &event](int fd) {
        // The history writes through a FILE of its own on a copy of the descriptor.
        FILE *file = fdopen(dup(fd), "w");
        if (!file) return false;
        bool written = history(history_, &event, H_SAVE_FP, file) >= 0;
        return fclose(file) == 0 && written;
      },
      ReplaceOptions(), &error);
}

unsigned char LineEditor::CompleteWord(EditLine *el, int) {
  LineEditor *self = nullptr;
  el_get(el, EL_CLIENTDATA, &self);
  const LineInfo *info = el_line(el);
  std::string before(info->buffer, info->cursor);
  Completion completion = Complete(before, self->elements_);
  if (completion.matches.empty()) return CC_ERROR;
  size_t typed = before.size() - completion.start;
  std::string replacement = CommonPrefix(completion.matches);
  // A TRAIN option's value, or a folder's files, follow on without a blank.
  if (completion.matches.size() == 1 && replacement.back() != '=' && replacement.back() != '/')
    replacement += ' ';
  if (completion.matches.size() == 1 || replacement.size() > typed) {
    el_deletestr(el, (int)typed);
    el_insertstr(el, replacement.c_str());
    return CC_REFRESH;
  }
  // Nothing more in common: show the choices below the line, then the line again.
  std::string row;
  fputs("\n", stdout);
  for (const std::string &match : completion.matches) {
    if (!row.empty() && row.size() + 2 + match.size() > kListWidth) {
      printf("%s\n", row.c_str());
      row.clear();
    }
    row += (row.empty() ? "" : "  ") + match;
  }
  printf("%s\n", row.c_str());
  fflush(stdout);
  return CC_REDISPLAY;
}
