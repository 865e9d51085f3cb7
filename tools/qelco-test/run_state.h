// What the last runs found, kept for --last-failed, --failed-first and --durations: one line
// per scenario that ever ran, "PASS" or "FAIL", its time in seconds and its name. The file
// is .qelco-test-state in the current folder (where scenario names start); when that folder
// cannot be written, it lives under $XDG_CACHE_HOME/qelco-test/ (default ~/.cache), named
// for the folder.
#ifndef TOOLS_QELCO_TEST_RUN_STATE_H
#define TOOLS_QELCO_TEST_RUN_STATE_H

#include <map>
#include <string>

extern const char kStateFileName[];

struct LastRun {
  bool passed = true;
  double seconds = 0;
};

class RunState {
 public:
  // Reads the state of the current folder, if there is one.
  RunState();

  // What the scenario did when it last ran; null when it never ran here.
  const LastRun *Find(const std::string &name) const;
  void Record(const std::string &name, bool passed, double seconds);
  // Writes the file back, with what this run found over what the earlier ones did. False,
  // with the reason in *err, when neither place can be written.
  bool Save(std::string *err) const;

  const std::map<std::string, LastRun> &all() const { return runs_; }

 private:
  std::map<std::string, LastRun> runs_;      // as read, and what this run found
  std::map<std::string, LastRun> recorded_;  // what this run found
};

// Reads a state file's text into `runs`; lines that do not fit are skipped.
void ParseState(const std::string &text, std::map<std::string, LastRun> *runs);

// A name as the state file holds it: a backslash and a line end escaped.
std::string EscapeName(const std::string &name);
std::string UnescapeName(const std::string &text);

#endif  // TOOLS_QELCO_TEST_RUN_STATE_H
