// What --watch watches: the files a scenario uses, found through its FILE and LOAD lines.
#include "tools/qelco-test/watch.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// A FILE line naming a FIFO or a device is not read into (it would hold the watch before it
// began, or grow without bound); what the scenario's own lines name is still found.
TEST(Watch, ScriptsThatAreNoFilesAreNotReadInto) {
  char tmp[] = "/tmp/qelco-watch-XXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  std::string dir = tmp;
  ASSERT_EQ(mkfifo((dir + "/pipe.qel").c_str(), 0600), 0);
  std::ofstream(dir + "/j.lay") << "section 1 100\n";
  std::ofstream(dir + "/a.qel") << "FILE " << dir << "/pipe.qel\nFILE /dev/zero\nLOAD " << dir
                                << "/j.lay\n";
  Scenario s;
  s.name = s.path = dir + "/a.qel";
  std::set<std::string> used = FilesUsed(s);
  EXPECT_EQ(used.count(dir + "/a.qel"), 1u);
  EXPECT_EQ(used.count(dir + "/j.lay"), 1u);
  RemoveTree(dir);
}

}  // namespace
