// The search on the model runs in a child process of its own: a fault of the model that
// brings it down (as it would bring the simulator down) ends the child, not the explorer.
// The journal is how the child tells its parent what it does: each violation as it finds it,
// through a pipe, and the lines of the step it is trying, in memory both share, so that the
// parent can write the step that took the child down as its scenario.
#ifndef TOOLS_EXPLORE_JOURNAL_H
#define TOOLS_EXPLORE_JOURNAL_H

#include "tools/explore/checks.h"

#include <string>
#include <vector>

namespace explore {

class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;
  bool ok() const { return region_ != nullptr && pipe_[0] >= 0; }

  // The child's side.
  void Begin(const std::vector<std::string> &lines);  // the state's lines, before its steps
  void Try(const std::vector<std::string> &lines);    // a step's own lines, after them
  void Found(const Violation &v);
  void Done(const Tally &t);
  void CloseReading();  // in the child, once forked
  void CloseWriting();  // in the parent, once forked

  // The parent's side: everything the child wrote, until it ends. False when what came is
  // not whole (the child ended before Done).
  bool Collect(std::vector<Violation> *found, Tally *tally);
  // The lines of the step tried last.
  std::vector<std::string> Trying() const;

 private:
  void Write(const std::string &text);
  char *region_ = nullptr;
  size_t prefix_ = 0;  // bytes of the state's lines in the region
  int pipe_[2] = {-1, -1};
};

}  // namespace explore

#endif  // TOOLS_EXPLORE_JOURNAL_H
