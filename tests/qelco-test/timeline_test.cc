// The report page's timeline, read from what a scenario's process wrote after each line.
#include "tools/qelco-test/timeline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The writer keeps a frame for each command line, the relays after it, and whether it failed;
// a LOAD that ran names the layout and its relays first.
TEST(Timeline, TheWriterKeepsAFrameForEachCommandLine) {
  char name[] = "/tmp/qelco-timeline-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  int states = 0;
  TimelineWriter w(fd, [&states](const char *member, const char *arg, std::string *out) {
    if (std::string(member) == "ElementNames") *out = "12HR 3LK";
    if (std::string(member) == "RelayStates") *out = states++ ? "11" : "00";
    return arg != nullptr;
  });
  w.Read("LOAD x.lay\n");
  w.Done(CommandOutcome::kRan, "s.qel:1", false);
  w.Read("; a comment only\n");
  w.Done(CommandOutcome::kRan, "s.qel:2", false);
  w.Read("ROUTE 12 14\t; set it\n");
  w.Done(CommandOutcome::kRan, "s.qel:3", false);
  w.Read("VERIFY !12HR\n");
  w.Done(CommandOutcome::kCheckFailed, "s.qel:4", true);
  close(fd);
  std::ifstream in(name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(name);
  EXPECT_EQ(text,
            "L\tx.lay\t12HR 3LK\n"
            "S\ts.qel:1\t0\t00\tLOAD x.lay\n"
            "S\ts.qel:3\t0\t11\tROUTE 12 14 ; set it\n"
            "S\ts.qel:4\t1\t11\tVERIFY !12HR\n");
}

// The page shows the first failing line's frame, marks the failing lines, says what each
// line changed, and says so where a layout cannot be drawn or none is loaded.
TEST(Timeline, ThePageStepsThroughTheFramesAndSaysWhatChanged) {
  std::string layout = "/tmp/qelco-timeline-layout.lay";
  std::ofstream(layout) << "section 1 100\nsection 2 100\nlink 1 2\nsignal 10 at 1 up\n"
                           "exit 12 at 2 up\nroute 10 12 via 2\n";
  std::string timeline =
      "S\ts.qel:1\t0\t\tSHOWSTOPS never\n"
      "L\t" +
      layout +
      "\t10HR 2RR\n"
      "S\ts.qel:2\t0\t00\tLOAD " +
      layout +
      "\n"
      "S\ts.qel:3\t0\t11\tROUTE 10 12\n"
      "S\ts.qel:4\t1\t11\tVERIFY !10HR\n"
      "S\ts.qel:5\t1\t01\tVERIFY 10HR\n"
      "L\t/nonexistent/gone.lay\t5TR\n"
      "S\ts.qel:6\t0\t1\tLOAD /nonexistent/gone.lay\n";
  std::string html = TimelineHtml(timeline, 3);
  unlink(layout.c_str());
  EXPECT_EQ(Count(html, "<input type=\"radio\" name=\"tl3\""), 6u);
  EXPECT_EQ(Count(html, " checked"), 1u);
  EXPECT_NE(html.find("id=\"tl3-3\" checked"), std::string::npos);  // the first failing line
  EXPECT_EQ(Count(html, "<label for=\"tl3-"), 6u);
  EXPECT_EQ(Count(html, "class=\"failing\">\u25b6 "), 2u);
  EXPECT_NE(html.find("<p class=\"note\">No layout loaded.</p>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"changed\">the layout as loaded</p>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"changed\">picked: 10HR 2RR</p>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"changed\">no relay changed</p>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"changed\">dropped: 10HR</p>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"note\">No drawing: "), std::string::npos);
  EXPECT_EQ(Count(html, "<svg "), 4u);  // one a frame on the layout that reads
  EXPECT_EQ(Count(html, "<script type=\"application/json\" id=\"tl3-layout0\">"), 1u);
  EXPECT_EQ(TimelineHtml("", 0), "");
}

}  // namespace
