// The worker group: each child in a group of its own, ended with everything it started, its
// exit status what its work returned, and one wait for children and time alike.
#include "tools/qelco-test/worker_group.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(WorkerGroup, EndingAChildEndsWhatItStarted) {
  WorkerGroup group;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = group.Start([&] {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      for (;;) pause();
    }
    ssize_t n = write(fds[1], &grandchild, sizeof grandchild);
    for (;;) pause();
    return n > 0 ? 0 : 1;
  });
  ASSERT_GT(child, 0);
  close(fds[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(read(fds[0], &grandchild, sizeof grandchild), (ssize_t)sizeof grandchild);
  close(fds[0]);
  EXPECT_EQ(getpgid(child), child);
  EXPECT_EQ(getpgid(grandchild), child);
  WorkerGroup::End(child, true);
  // The grandchild went with the group: this process reaps it, as the runner's orphans.
  int status = 0;
  ASSERT_EQ(waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(WorkerGroup, AChildExitsWithWhatItsWorkReturnsAndTheWaitSeesIt) {
  WorkerGroup group;
  while (group.Wait(0) != 0) {  // what ended before this test
  }
  EXPECT_EQ(group.Wait(0), 0);  // nothing ended, no time given
  pid_t child = group.Start([] { return 7; });
  ASSERT_GT(child, 0);
  EXPECT_EQ(group.Wait(-1), SIGCHLD);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(WorkerGroup::EndsTheRun(SIGINT));
  EXPECT_TRUE(WorkerGroup::EndsTheRun(SIGTERM));
  EXPECT_TRUE(WorkerGroup::EndsTheRun(SIGHUP));
  EXPECT_FALSE(WorkerGroup::EndsTheRun(SIGCHLD));
  EXPECT_FALSE(WorkerGroup::EndsTheRun(0));
}

}  // namespace
