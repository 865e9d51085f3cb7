#include "tools/qelco-test/discover.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace {

// However many shards, each scenario lands in exactly one, and the split is the same on
// every machine: it depends on the sorted list only.
TEST(Discover, ShardsSplitTheListOnce) {
  std::vector<Scenario> all;
  for (int i = 0; i < 23; i++) all.push_back({"s" + std::to_string(100 + i), ""});
  for (int count : {1, 2, 3, 7, 23, 40}) {
    std::multiset<std::string> seen;
    for (int index = 0; index < count; index++)
      for (const Scenario &s : TakeShard(all, index, count)) seen.insert(s.name);
    EXPECT_EQ(seen.size(), all.size()) << count;
    for (const Scenario &s : all) EXPECT_EQ(seen.count(s.name), 1u) << count;
  }
  std::vector<Scenario> second = TakeShard(all, 1, 3);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(second[0].name, "s101");
  EXPECT_EQ(second[1].name, "s104");
}

TEST(Discover, FoldersGiveSortedScenariosWithoutHelpers) {
  char tmpl[] = "/tmp/qelco-discover-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  for (const char *sub : {"/b", "/_lib", "/.git"}) mkdir((dir + sub).c_str(), 0700);
  for (const char *file : {"/z.qel", "/a.qel", "/_setup.qel", "/notes.txt", "/b/c.qel",
                           "/_lib/d.qel", "/.git/e.qel", "/.hidden.qel"})
    std::ofstream(dir + file) << "; x\n";
  std::vector<Scenario> found;
  std::string err;
  ASSERT_TRUE(FindScenarios({dir + "/", dir + "/_setup.qel", dir + "/a.qel"}, &found, &err));
  std::vector<std::string> names;
  for (const Scenario &s : found) names.push_back(s.name.substr(dir.size()));
  EXPECT_EQ(names, (std::vector<std::string>{"/_setup.qel", "/a.qel", "/b/c.qel", "/z.qel"}));
  EXPECT_FALSE(FindScenarios({dir + "/none"}, &found, &err));
  EXPECT_EQ(err, "cannot find " + dir + "/none: No such file or directory");
  RemoveTree(dir);
}

// A folder reached again through a link is not searched again, and a file under several
// spellings or links is one scenario, under the name it was first found by.
TEST(Discover, EachFileAndFolderOnceWhateverTheLinks) {
  char tmpl[] = "/tmp/qelco-discover-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  mkdir((dir + "/s").c_str(), 0700);
  mkdir((dir + "/s/sub").c_str(), 0700);
  std::ofstream(dir + "/s/a.qel") << "; x\n";
  std::ofstream(dir + "/s/sub/b.qel") << "; x\n";
  ASSERT_EQ(symlink(".", (dir + "/s/loop").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir + "/s/sub/up").c_str()), 0);
  ASSERT_EQ(symlink("a.qel", (dir + "/s/z.qel").c_str()), 0);
  std::vector<Scenario> found;
  std::string err;
  ASSERT_TRUE(FindScenarios({dir + "/s", dir + "/./s/a.qel", dir + "/s//a.qel", dir + "/s/sub",
                             dir + "/s/loop/sub/b.qel"},
                            &found, &err))
      << err;
  std::vector<std::string> names;
  for (const Scenario &s : found) names.push_back(s.name.substr(dir.size()));
  EXPECT_EQ(names, (std::vector<std::string>{"/s/a.qel", "/s/sub/b.qel"}));
  RemoveTree(dir);
}

}  // namespace
