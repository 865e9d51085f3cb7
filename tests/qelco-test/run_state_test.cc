#include "tools/qelco-test/run_state.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs in a folder of its own, which the state belongs to.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qelco-state-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    back_ = here;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(back_.c_str()), 0);
    RemoveTree(dir_);
  }
  std::string dir_, back_;
};

TEST_F(InFolder, RunsMergeOverEarlierOnes) {
  {
    RunState first;
    first.Record("s/a.qel", false, 0.5);
    first.Record("s/b.qel", true, 1.25);
    std::string err;
    ASSERT_TRUE(first.Save(&err)) << err;
  }
  EXPECT_EQ(ReadText(kStateFileName), "FAIL 0.500 s/a.qel\nPASS 1.250 s/b.qel\n");
  // Another run that took only a: b's line stays, as a run beside it (a shard) wrote it.
  RunState second;
  ASSERT_NE(second.Find("s/a.qel"), nullptr);
  EXPECT_FALSE(second.Find("s/a.qel")->passed);
  EXPECT_EQ(second.Find("nothing"), nullptr);
  second.Record("s/a.qel", true, 0.75);
  std::ofstream(kStateFileName, std::ios::app) << "PASS 2.000 s/c\\nd.qel\n";
  std::string err;
  ASSERT_TRUE(second.Save(&err)) << err;
  EXPECT_EQ(ReadText(kStateFileName),
            "PASS 0.750 s/a.qel\nPASS 1.250 s/b.qel\nPASS 2.000 s/c\\nd.qel\n");
  EXPECT_EQ(RunState().Find("s/c\nd.qel")->seconds, 2.0);
}

// A state file that cannot be written (here a link, which is never followed) leaves the
// state in the cache, named for the folder.
TEST_F(InFolder, UnwritableStateGoesToTheCache) {
  mkdir("suite", 0700);
  mkdir("cache", 0700);
  std::string cache = dir_ + "/cache";
  ASSERT_EQ(chdir("suite"), 0);
  ASSERT_EQ(symlink("/nonexistent/state", kStateFileName), 0);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  RunState run;
  run.Record("x.qel", false, 1);
  std::string err;
  EXPECT_TRUE(run.Save(&err)) << err;
  std::string name;
  for (char c : dir_ + "/suite") name += c == '/' ? '%' : c;
  EXPECT_EQ(ReadText(cache + "/qelco-test/" + name), "FAIL 1.000 x.qel\n");
  ASSERT_NE(RunState().Find("x.qel"), nullptr);
  EXPECT_FALSE(RunState().Find("x.qel")->passed);
  unsetenv("XDG_CACHE_HOME");
}

// A state file that cannot be trusted is not read (a FIFO does not hold the run, a link to
// /dev/zero or a huge file is not taken in, another user's or a file others may write steers
// nothing), and the next save replaces a regular one through a new file, or leaves what is
// not a regular file alone and goes to the cache.
TEST_F(InFolder, AStateFileIsReadOnlyWhenItCanBeTrusted) {
  const std::string kLine = "FAIL 1.000 steered.qel\n";
  const struct {
    const char *what;
    std::function<void()> make;
    bool replacedInPlace;
  } kCases[] = {
      {"a FIFO", [] { mkfifo(kStateFileName, 0600); }, false},
      {"a link to /dev/zero", [] { (void)symlink("/dev/zero", kStateFileName); }, false},
      {"a file past the bound",
       [] {
         int fd = open(kStateFileName, O_WRONLY | O_CREAT, 0600);
         (void)ftruncate(fd, (off_t)(32u << 20));
         close(fd);
       },
       true},
      {"a file others may write",
       [&] {
         std::ofstream(kStateFileName) << kLine;
         chmod(kStateFileName, 0666);
       },
       true},
  };
  mkdir("cache", 0700);
  setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    c.make();
    RunState run;
    EXPECT_TRUE(run.all().empty());
    run.Record("x.qel", true, 1);
    std::string err;
    EXPECT_TRUE(run.Save(&err)) << err;
    struct stat st;
    ASSERT_EQ(lstat(kStateFileName, &st), 0);
    EXPECT_EQ(S_ISREG(st.st_mode), c.replacedInPlace);
    if (c.replacedInPlace) {
      EXPECT_EQ(ReadText(kStateFileName), "PASS 1.000 x.qel\n");
      EXPECT_EQ(st.st_mode & 022, 0u);
    }
    unlink(kStateFileName);
    RemoveTree(dir_ + "/cache/qelco-test");
  }
  // Another user's file (needs the right to give it away).
  std::ofstream(kStateFileName) << kLine;
  chmod(kStateFileName, 0644);
  if (chown(kStateFileName, 65534, 65534) == 0) {
    EXPECT_TRUE(RunState().all().empty());
  }
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace
