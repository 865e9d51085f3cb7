// The lock file type: shared and exclusive locks between holders, and the lock files it
// refuses (a symbolic link, another user's, one others may write, not a regular file).
#include "platform/file_lock.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/file-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { RemoveTree(dir_); }
  // Whether another open of path could take the lock exclusively right now.
  bool FreeForOthers(const std::string &path) const {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  std::string dir_;
};

TEST_F(FileLockTest, HoldsTheLockForItsLifetimeAndCreatesAPrivateFile) {
  std::string path = dir_ + "/x.lock";
  {
    FileLock lock(path, true);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(FreeForOthers(path));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(FreeForOthers(path));
  FileLock a(path, false), b(path, false);  // shared holders do not exclude each other
  EXPECT_TRUE(a.held() && b.held());
}

TEST_F(FileLockTest, RefusesLockFilesThatCannotBeTrusted) {
  struct Case {
    const char *what;
    void (*make)(const std::string &path);
    const char *problem;
  };
  const Case cases[] = {
      {"symbolic link",
       [](const std::string &p) { (void)!symlink((p + ".target").c_str(), p.c_str()); },
       "a symbolic link"},
      {"open to others",
       [](const std::string &p) {
         close(open(p.c_str(), O_CREAT | O_WRONLY, 0600));
         chmod(p.c_str(), 0606);
       },
       "writable by others"},
      {"open to the group",
       [](const std::string &p) {
         close(open(p.c_str(), O_CREAT | O_WRONLY, 0600));
         chmod(p.c_str(), 0660);
       },
       "writable by group"},
      {"a directory", [](const std::string &p) { mkdir(p.c_str(), 0700); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_ + "/" + c.what;
    c.make(path);
    FileLock lock(path, true);
    EXPECT_FALSE(lock.held());
    if (c.problem) {
      EXPECT_EQ(lock.refusal(), "refusing " + path + ": " + c.problem);
    }
    struct stat st;
    EXPECT_NE(lstat((path + ".target").c_str(), &st), 0);  // nothing made through a link
  }
  if (geteuid() != 0) return;  // only root can give a file away
  std::string foreign = dir_ + "/foreign";
  close(open(foreign.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  FileLock lock(foreign, true);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.refusal(), "refusing " + foreign + ": owned by user 65534, not by user 0");
}

}  // namespace
