// A scenario's timeline: after each line it ran, the state of every relay, so that the
// report's page can draw a failed scenario's layout line by line. The scenario's process
// writes it (TimelineWriter) and the runner turns it into the page's section (TimelineHtml).
#ifndef TOOLS_QELCO_TEST_TIMELINE_H
#define TOOLS_QELCO_TEST_TIMELINE_H

#include "ole/front/outcome.h"

#include <functional>
#include <string>
#include <vector>

// One call on the scenario's simulator: member, a string argument or null, the string it
// answers; false when the call failed.
using QuietCaller = std::function<bool(const char *member, const char *arg, std::string *out)>;

class TimelineWriter {
 public:
  TimelineWriter(int fd, QuietCaller call) : fd_(fd), call_(std::move(call)) {}
  // A line as read, before it runs.
  void Read(const std::string &text);
  // That line's end: what it did, its file:line, and whether it failed the scenario.
  void Done(CommandOutcome outcome, const std::string &where, bool failed);

 private:
  void Write(const std::string &record);
  int fd_;
  QuietCaller call_;
  std::vector<std::string> reading_;  // the lines read and not yet done, outermost first
  std::string names_;                 // the relays of the layout in use
  int frames_ = 0;
};

// The section of the report's page for the scenario numbered `index`: the schematic after
// each line, stepped through with the arrow keys (radio buttons and CSS), the failing lines
// marked, and the relays each line changed. "" for an empty timeline.
std::string TimelineHtml(const std::string &timeline, size_t index);

// What draws the timelines, once at the end of a page that has any: the live view's drawing
// module and the script that draws each frame when its line is first shown.
std::string TimelineScript();

#endif  // TOOLS_QELCO_TEST_TIMELINE_H
