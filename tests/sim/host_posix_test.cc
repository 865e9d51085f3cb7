// The POSIX side of the simulator's host functions: whole-file reads, the log file's rotation
// and its refusal of symbolic links.
#include "platform/files.h"
#include "sim/host/host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Gives each test an empty folder of its own and removes it afterwards, so tests that use the same
// file name do not meet.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the six X's, so this must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/qelmahostXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string Write(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

// The limit is 100 bytes and is itself allowed: a file of 100 is read, one of 101 is too large.
TEST_F(HostTest, ReadWholeFileTellsEachKindOfPath) {
  std::string exact = Write("exact", std::string(100, 'x'));
  std::string over = Write("over", std::string(101, 'x'));
  std::string empty = Write("empty", "");
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(exact.c_str(), link.c_str()), 0);  // reading may follow a link
  struct Case {
    std::string path;
    host::ReadStatus status;
    size_t size;
  } cases[] = {
      {exact, host::ReadStatus::kOk, 100},
      {empty, host::ReadStatus::kOk, 0},
      {link, host::ReadStatus::kOk, 100},
      {over, host::ReadStatus::kTooLarge, 0},
      {dir_, host::ReadStatus::kDirectory, 0},
      {fifo, host::ReadStatus::kNotRegular, 0},  // must not wait for a writer
      {"/dev/zero", host::ReadStatus::kNotRegular, 0},
      {dir_ + "/missing", host::ReadStatus::kSystemError, 0},
  };
  for (const Case &c : cases) {
    // The old text shows that a good read replaces what was there: for the empty file, leftover
    // text would give size 3 instead of 0.
    std::string text = "old", why;
    EXPECT_EQ(host::ReadWholeFile(c.path, 100, &text, &why), c.status) << c.path;
    if (c.status == host::ReadStatus::kOk) {
      EXPECT_EQ(text.size(), c.size) << c.path;
    }
  }
  std::string text, why;
  host::ReadWholeFile(dir_ + "/missing", 100, &text, &why);
  EXPECT_EQ(why, "No such file or directory");
}

TEST_F(HostTest, LogRotatesBeforeALineThatWouldPassTheSizeAndKeepsOneOldFile) {
  std::string path = dir_ + "/qelma.log", why;
  Write("qelma.log", "earlier run\n");  // 12 bytes, counted from the file as found
  {
    host::LogFile log(path, 30);
    EXPECT_TRUE(log.Append("first line\n", &why)) << why;   // 23 bytes
    EXPECT_TRUE(log.Append("second line\n", &why)) << why;  // would be 35: rotates first
    // Read while the log is still open, so each line must have reached the file by the time Append
    // returns.
    EXPECT_EQ(Slurp(path + ".1"), "earlier run\nfirst line\n");
    EXPECT_EQ(Slurp(path), "second line\n");
    EXPECT_TRUE(log.Append("third line\n", &why)) << why;   // 23 bytes
    EXPECT_TRUE(log.Append("fourth line\n", &why)) << why;  // rotates again
  }
  // The second rotation replaced the old file, so the first two lines are gone.
  EXPECT_EQ(Slurp(path + ".1"), "second line\nthird line\n");
  EXPECT_EQ(Slurp(path), "fourth line\n");
  // A line longer than the limit still goes into a file of its own.
  host::LogFile small(dir_ + "/small.log", 4);
  // The line is 12 bytes against a limit of 4, so no rotation could make it fit.
  EXPECT_TRUE(small.Append("a long line\n", &why));
  EXPECT_EQ(Slurp(dir_ + "/small.log"), "a long line\n");
}

TEST_F(HostTest, LogRefusesASymbolicLinkAndLeavesItsTargetAlone) {
  std::string target = Write("precious", "keep me\n");
  std::string path = dir_ + "/qelma.log", why;
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  host::LogFile log(path, 1 << 20);
  EXPECT_FALSE(log.Append("intruder\n", &why));
  EXPECT_EQ(why, "it is a symbolic link");
  EXPECT_EQ(Slurp(target), "keep me\n");
}

TEST_F(HostTest, LogMadeByItIsPrivate) {
  std::string path = dir_ + "/qelma.log", why;
  host::LogFile log(path, 1 << 20);
  ASSERT_TRUE(log.Append("x\n", &why)) << why;
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps only the permission bits. A file made with the usual 0666 under a umask of 022
  // would show here as 0644.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Emptying the log (a reset) goes through the log's own handle: a link put in its place
// later is never followed, whether the log was open or not.
TEST_F(HostTest, EmptyingTheLogNeverEmptiesALinksTarget) {
  std::string target = Write("precious", "keep me\n");
  std::string path = dir_ + "/qelma.log", why;
  host::LogFile open(path, 1 << 20);
  ASSERT_TRUE(open.Append("one\n", &why)) << why;
  Write("qelma.log.1", "older\n");
  ASSERT_EQ(rename(path.c_str(), (dir_ + "/moved.log").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_TRUE(open.Empty(&why)) << why;
  EXPECT_EQ(Slurp(dir_ + "/moved.log"), "");  // the log's own file, emptied
  EXPECT_EQ(Slurp(target), "keep me\n");
  EXPECT_NE(access((dir_ + "/qelma.log.1").c_str(), F_OK), 0);

  host::LogFile fresh(path, 1 << 20);
  why.clear();
  EXPECT_FALSE(fresh.Empty(&why));
  EXPECT_EQ(why, "it is a symbolic link");
  EXPECT_EQ(Slurp(target), "keep me\n");
}

// What a record may be written into: a new file, private whatever the umask, or an empty
// file of this user's; never a link, a FIFO, a device, another user's file or one that holds
// something, and nothing is changed by the refusal. A FIFO is refused without waiting.
TEST_F(HostTest, ARecordFileIsNewOrEmptyAndThisUsersOwn) {
  using Opened = host::RecordFile::Opened;
  std::string precious = Write("precious", "keep me\n");
  ASSERT_EQ(symlink(precious.c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), (dir_ + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ + "/read-fifo").c_str(), 0600), 0);
  int reader = open((dir_ + "/read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Write("empty", "");
  const struct {
    std::string path;
    Opened opened;
    const char *why;
  } kCases[] = {
      {dir_ + "/new.jsonl", Opened::kOk, ""},
      {dir_ + "/empty", Opened::kOk, ""},
      {precious, Opened::kExists, "it exists and is not empty; a recording never replaces a file"},
      {dir_ + "/link", Opened::kRefused, "it is a symbolic link"},
      {dir_ + "/dangling", Opened::kRefused, "it is a symbolic link"},
      {dir_ + "/fifo", Opened::kRefused, "it is not a regular file"},
      {dir_ + "/read-fifo", Opened::kRefused, "it is not a regular file"},
      {"/dev/full", Opened::kRefused, "it is not a regular file"},
      {dir_, Opened::kRefused, "Is a directory"},
      {dir_ + "/no-folder/r.jsonl", Opened::kRefused, "No such file or directory"},
  };
  mode_t mask = umask(0);
  for (const auto &c : kCases) {
    host::RecordFile file;
    std::string why;
    EXPECT_EQ(file.Open(c.path, &why), c.opened) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_EQ(file.IsOpen(), c.opened == Opened::kOk) << c.path;
    if (c.opened != Opened::kOk) continue;
    EXPECT_TRUE(file.Write("line\n", &why)) << why;
    struct stat st = {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.path;
    EXPECT_EQ(Slurp(c.path), "line\n");
  }
  umask(mask);
  close(reader);
  EXPECT_EQ(Slurp(precious), "keep me\n");
  EXPECT_NE(access((dir_ + "/nowhere").c_str(), F_OK), 0);
  // Another user's empty file, planted where the record goes (needs the right to give it).
  std::string planted = Write("planted", "");
  if (chown(planted.c_str(), 65534, 65534) == 0) {
    host::RecordFile file;
    std::string why;
    EXPECT_EQ(file.Open(planted, &why), Opened::kRefused);
    EXPECT_EQ(why, "it belongs to another user");
  }
}

TEST(Host, OwnPathFolderAndTimeStamp) {
  std::string self = host::OwnPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_EQ(access(self.c_str(), X_OK), 0);
  EXPECT_EQ(host::FolderOf("/a/b/qelma"), "/a/b");
  // A name without a slash has no folder, and the answer is empty, not a dot.
  EXPECT_EQ(host::FolderOf("qelma"), "");
  std::string stamp = host::LocalTimeStamp();  // YYYY-MM-DD HH:MM:SS.mmm
  // 10 for the date, 1 space, 8 for the time, 1 dot and 3 for the milliseconds make 23; a stamp of
  // another length must stop the test here, before it is indexed.
  ASSERT_EQ(stamp.size(), 23u) << stamp;
  for (size_t i : {4u, 7u}) EXPECT_EQ(stamp[i], '-');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[19], '.');
}

}  // namespace
