// Sleep and GetFullPathNameA.
#include "platform/files.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Runs each test inside a fresh temporary folder and goes back afterwards.
class FullPathTest : public ::testing::Test {
 protected:
  // The folder is read back with getcwd instead of using dir_, because the temporary path may
  // itself pass through a link and the expected results must start with the path the process
  // really sees.
  void SetUp() override {
    char *prev = getcwd(nullptr, 0);
    ASSERT_NE(prev, nullptr);
    previous_ = prev;
    free(prev);
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/fullpath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    char *cwd = getcwd(nullptr, 0);
    cwd_ = cwd;
    free(cwd);
  }
  void TearDown() override {
    // The process leaves the folder before it is removed, so that the next test does not start in
    // a directory that is gone.
    EXPECT_EQ(chdir(previous_.c_str()), 0);
    RemoveTree(dir_);
  }
  // Cuts at the last slash: a cwd_ of "/tmp/fullpath-ab12cd" gives "/tmp", the expected answer for
  // "..".
  std::string Parent() const { return cwd_.substr(0, cwd_.rfind('/')); }

  std::string previous_, dir_, cwd_;
};

TEST_F(FullPathTest, FoldsTheNameLexically) {
  // A link whose target lies elsewhere: ".." after it must still come back here.
  ASSERT_EQ(symlink("/usr/share", "link"), 0);
  struct Case {
    std::string input, expected;
    const char *filePart;  // null when the result ends in "/"
  } cases[] = {
      {"file.txt", cwd_ + "/file.txt", "file.txt"},
      {"sub/layout.qel", cwd_ + "/sub/layout.qel", "layout.qel"},
      {"/abs/x.qel", "/abs/x.qel", "x.qel"},
      {".", cwd_, nullptr},
      {"..", Parent(), nullptr},
      {"a/./b/../c", cwd_ + "/a/c", "c"},
      {"a/..", cwd_, nullptr},
      {"dir/", cwd_ + "/dir/", nullptr},
      {"dir/../", cwd_ + "/", nullptr},
      {"link/..", cwd_, nullptr},
      {"/", "/", nullptr},
      {"/..", "/", nullptr},
      {"/../../x", "/x", "x"},
      {"//a///b", "/a/b", "b"},
      {"/a/b/.", "/a/b", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    char buf[MAX_PATH];
    // A non-null filler, so that a null seen afterwards must have been stored by the call.
    LPSTR part = reinterpret_cast<LPSTR>(1);
    DWORD n = GetFullPathNameA(c.input.c_str(), sizeof buf, buf, &part);
    // On success the count leaves out the NUL: "/abs/x.qel" returns 10.
    ASSERT_EQ(n, c.expected.size());
    EXPECT_EQ(std::string(buf), c.expected);
    if (c.filePart) {
      ASSERT_NE(part, nullptr);
      EXPECT_GE(part, buf);
      EXPECT_STREQ(part, c.filePart);
    } else if (c.expected.back() == '/') {
      // Rows such as "." and "a/.." have no filePart although their result does not end in a
      // slash; what the call stores for those is left unchecked.
      EXPECT_EQ(part, nullptr);
    }
    EXPECT_EQ(GetFullPathNameA(c.input.c_str(), sizeof buf, buf, nullptr), n);
  }
}

// The return value means two things. For a 30-character path, a size of 31 returns 30, the length
// without the NUL, while a size of 30 returns 31, the size to ask for with the NUL. A caller tells
// success from a short buffer by comparing the result with the size it passed.
TEST_F(FullPathTest, ShortBufferGetsTheNeededSize) {
  std::string expected = cwd_ + "/layout.qel";
  DWORD len = DWORD(expected.size());
  std::string buf(len + 8, '#');
  EXPECT_EQ(GetFullPathNameA("layout.qel", len + 1, &buf[0], nullptr), len);  // exact fit
  // Adding '\0' to the expected text checks that the terminator lands in the last byte the call
  // was given.
  EXPECT_EQ(buf.substr(0, len + 1), expected + '\0');
  EXPECT_EQ(GetFullPathNameA("layout.qel", len, &buf[0], nullptr), len + 1);
  EXPECT_EQ(GetFullPathNameA("layout.qel", 0, nullptr, nullptr), len + 1);
}

TEST_F(FullPathTest, Failures) {
  char buf[MAX_PATH];
  for (LPCSTR name : {static_cast<LPCSTR>(nullptr), ""}) {
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameA(name, sizeof buf, buf, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  }
  // A current directory that no longer exists cannot anchor a relative name.
  ASSERT_EQ(mkdir("gone", 0700), 0);
  ASSERT_EQ(chdir("gone"), 0);
  // The folder is removed by its absolute path while the process is still inside it, which leaves
  // getcwd with nothing to report.
  ASSERT_EQ(rmdir((dir_ + "/gone").c_str()), 0);
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameA("x", sizeof buf, buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFullPathNameA("/abs", sizeof buf, buf, nullptr), 4u);  // needs no directory
}

// Milliseconds on the monotonic clock, so that setting the system time during a test cannot bend a
// measured interval.
double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(Sleep, WaitsAtLeastTheTime) {
  double start = Now();
  Sleep(30);
  EXPECT_GE(Now() - start, 30.0);
  Sleep(0);
}

void OnAlarm(int) {}

TEST(Sleep, ResumesAfterASignal) {
  struct sigaction sa = {}, old;
  sa.sa_handler = OnAlarm;  // no SA_RESTART: the signal interrupts nanosleep
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  struct itimerval timer = {};
  timer.it_value.tv_usec = 10000;
  // With a signal about every 10 ms, a Sleep that began its full 120 ms again after each one would
  // never return; it has to go on with what is left.
  timer.it_interval.tv_usec = 10000;  // keep interrupting
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  double start = Now();
  Sleep(120);
  double elapsed = Now() - start;
  struct itimerval off = {};
  // The timer is stopped before the old handler returns, because a late SIGALRM under the default
  // action would end the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GE(elapsed, 119.0);  // one plain nanosleep would end after ~10 ms
}

}  // namespace
