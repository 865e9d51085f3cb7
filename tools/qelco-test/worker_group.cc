#include "tools/qelco-test/worker_group.h"

#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/orphans.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

WorkerGroup::WorkerGroup() {
  signals_ = InterruptSignals();
  sigaddset(&signals_, SIGCHLD);
  HoldInterrupts();
  startMask_ = StartMask();
  AdoptOrphans();
}

pid_t WorkerGroup::Start(const std::function<int()> &work) {
  fflush(stdout);  // what this process has written goes out once, not again from the child
  fflush(stderr);
  pid_t pid = fork();
  if (pid > 0) setpgid(pid, pid);  // also here: the parent may end the group before it runs
  if (pid != 0) return pid;
  setpgid(0, 0);
  sigprocmask(SIG_SETMASK, &startMask_, nullptr);
  _exit(work());
}

int WorkerGroup::Wait(double seconds) {
  if (seconds < 0) {
    int sig = sigwaitinfo(&signals_, nullptr);
    return sig < 0 ? 0 : sig;
  }
  timespec ts = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
  int sig = sigtimedwait(&signals_, nullptr, &ts);
  return sig < 0 ? 0 : sig;
}

bool WorkerGroup::EndsTheRun(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

void WorkerGroup::End(pid_t pid, bool reap) {
  kill(-pid, SIGKILL);
  if (!reap) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}
