#include "tools/qelco-test/live_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

LiveViewOptions g_liveView;

namespace {

int g_runnerOutput = -1;  // the runner's standard output, kept before the transcript takes it

// The qelma beside this program.
std::string Qelma() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string self(buf, (size_t)n);
  return self.substr(0, self.rfind('/') + 1) + "qelma";
}

// What `qelma /view` says for this process's OLE_HOME, or "" when it says no simulator serves.
std::string AskViewOnce() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  std::string qelma = Qelma();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execl(qelma.c_str(), qelma.c_str(), "/view", (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; pid > 0 && (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buf, (size_t)n);
  }
  close(out[0]);
  int status = -1;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said;
}

// The simulator writes its address once its view listens, which may be a moment after it
// first answers a call; asked again until then, for at most ten seconds.
std::string ViewAddress() {
  for (int i = 0; i < 500; i++) {
    std::string address = AskViewOnce();
    if (!address.empty()) return address;
    timespec ts = {0, 20 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return "";
}

void Say(const std::string &line) {
  if (g_runnerOutput < 0) return;
  // On a terminal the runner's progress line may stand where this goes.
  std::string text = (isatty(g_runnerOutput) ? "\r\033[K" : "") + line + "\n";
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(g_runnerOutput, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += (size_t)n;
  }
}

}  // namespace

void PrepareLiveView() {
  if (!g_liveView.announce && !g_liveView.pauseOnFailure) return;
  const char *port = getenv("QELMA_VIEW_PORT");
  if (!port || strcmp(port, "off") == 0) setenv("QELMA_VIEW_PORT", "", 1);  // a free port
  g_runnerOutput = fcntl(1, F_DUPFD_CLOEXEC, 3);
}

void AnnounceLiveView(const std::string &name) {
  if (!g_liveView.announce) return;
  std::string address = ViewAddress();
  Say("VIEW " + name + " " + (address.empty() ? "(its simulator serves no view)" : address));
}

void PauseForALook(const std::string &name) {
  if (!g_liveView.pauseOnFailure) return;
  std::string address = ViewAddress();
  if (address.empty()) address = "(no view)";
  // This process runs in a process group of its own; it takes the terminal for the wait and
  // gives it back to the runner's group after.
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    Say("PAUSED " + name + " failed; its simulator serves " + address +
        " (no terminal to wait on: not kept)");
    return;
  }
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  pid_t runnerGroup = tcgetpgrp(tty);
  bool took = tcsetpgrp(tty, getpgrp()) == 0;
  Say("PAUSED " + name + " failed; its simulator serves " + address + "; press Enter to go on");
  char c = 0;
  while (took) {
    ssize_t n = read(tty, &c, 1);
    if ((n < 0 && errno != EINTR) || n == 0 || (n == 1 && c == '\n')) break;
  }
  if (took) tcsetpgrp(tty, runnerGroup);
  close(tty);
}
