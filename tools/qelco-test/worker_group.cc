#include "tools/qelco-test/worker_group.h"

#include "platform/files.h"
#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/orphans.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Every process whose OLE_HOME is `home` (a simulator, or a worker between fork and exec).
std::vector<pid_t> ProcessesOf(const std::string &home) {
  std::vector<pid_t> found;
  const std::string want = "OLE_HOME=" + home;
  DIR *d = opendir("/proc");
  if (!d) return found;
  while (dirent *e = readdir(d)) {
    long pid = atol(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::string env = FileText("/proc/" + std::string(e->d_name) + "/environ");
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (env.compare(at, end - at, want) == 0) found.push_back((pid_t)pid);
      at = end + 1;
    }
  }
  closedir(d);
  return found;
}

// The watching process: reads "G pgid" and "H home" lines until the run's end of file. "D"
// first means the run ended well; without it the run was killed, and what it started goes.
void Watch(int fd) {
  std::set<pid_t> groups;
  std::set<std::string> homes;
  std::string pending;
  bool done = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, (size_t)n);
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (line.compare(0, 2, "G ") == 0) groups.insert((pid_t)atol(line.c_str() + 2));
      if (line.compare(0, 2, "H ") == 0) homes.insert(line.substr(2));
      if (line == "D") done = true;
    }
  }
  if (done) _exit(0);
  for (pid_t g : groups) kill(-g, SIGKILL);
  // A simulator being started may show its home only after a moment, and not at all while
  // its program is being loaded (its environment is read as empty then, and on a loaded
  // machine that can last tens of milliseconds): looked for until none has been seen for
  // 300 ms, within a bound.
  for (int quiet = 0, round = 0; quiet < 30 && round < 1000; round++) {
    bool seen = false;
    for (const std::string &home : homes)
      for (pid_t pid : ProcessesOf(home)) {
        kill(pid, SIGKILL);
        seen = true;
      }
    quiet = seen ? 0 : quiet + 1;
    usleep(10000);
  }
  for (const std::string &home : homes) RemoveTree(home);
  _exit(0);
}

}  // namespace

WorkerGroup::WorkerGroup() : parent_(getpid()) {
  signals_ = InterruptSignals();
  sigaddset(&signals_, SIGCHLD);
  HoldInterrupts();
  startMask_ = StartMask();
  AdoptOrphans();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;  // the run goes on, unwatched
  fflush(stdout);
  fflush(stderr);
  watcher_ = fork();
  if (watcher_ == 0) {
    // Its own group and no terminal's signals: it outlives whatever ends the run's group.
    setpgid(0, 0);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    sigprocmask(SIG_SETMASK, &startMask_, nullptr);
    close(fds[1]);
    // It prints nothing, and holds none of the run's files, pipes or sockets open after the
    // run: only its end of the pipe.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; null >= 0 && fd <= 2; fd++) dup2(null, fd);
    long most = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 && most < 65536 ? most : 65536); fd++)
      if (fd != fds[0]) close(fd);
    Watch(fds[0]);
  }
  close(fds[0]);
  if (watcher_ < 0) {
    close(fds[1]);
    return;
  }
  watch_ = fds[1];
}

WorkerGroup::~WorkerGroup() {
  if (watch_ < 0) return;
  Tell("D");
  close(watch_);
  while (waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void WorkerGroup::Tell(const std::string &line) {
  if (watch_ < 0) return;
  std::string text = line + "\n";
  while (write(watch_, text.data(), text.size()) < 0 && errno == EINTR) {
  }
}

pid_t WorkerGroup::Start(const std::function<int()> &work, const std::string &home) {
  fflush(stdout);  // what this process has written goes out once, not again from the child
  fflush(stderr);
  pid_t pid = fork();
  if (pid > 0) {
    setpgid(pid, pid);  // also here: the parent may end the group before it runs
    Tell("G " + std::to_string(pid));
    if (!home.empty()) Tell("H " + home);
  }
  if (pid != 0) return pid;
  // Ended with this process, however it ends; one that ended before this line is already gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent_) _exit(2);
  if (watch_ >= 0) close(watch_);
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
