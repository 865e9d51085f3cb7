/*
 * Makes and removes the temporary folders that serve as OLE_HOME, and ends the simulators started
 * in them. RegistryOf runs `qelma /register` in a folder of its own and returns the registry text,
 * which callers can hand to the constructor of later homes. An empty path_ marks a home that could
 * not be made. EndSimulators finds its processes through pid files inside the folder, so it has to
 * run before the home is destroyed.
 */
#include "tools/qelco-test/private_home.h"

#include "platform/files.h"
#include "tools/qelco-test/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const char kRegistryFile[] = "registry.reg";

// mkdtemp replaces the X's in place, hence the writable pattern.
std::string MakeTempDir() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qelco-test.XXXXXX";
  if (!mkdtemp(&pattern[0])) return std::string();  // mkdtemp makes it 0700
  return pattern;
}

// A short write counts as failure, and close runs before `ok` is looked at, so the descriptor is
// released either way.
bool WriteFile(const std::string &path, const std::string &text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  return close(fd) == 0 && ok;
}

bool RunsProgram(pid_t pid, const std::string &program) {
  char exe[PATH_MAX], want[PATH_MAX];
  // readlink adds no terminator; the byte held back leaves room for one.
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0 || !realpath(program.c_str(), want)) return false;
  exe[n] = '\0';
  return strcmp(exe, want) == 0;
}

}  // namespace

void EndProcess(pid_t pid) {
  if (kill(pid, SIGKILL) != 0) return;
  // Simulators are this program's children once activation's middle process has gone; one
  // that is not (it had not gone yet) is watched until it is.
  for (;;) {
    if (waitpid(pid, nullptr, 0) == pid) return;
    if (errno != EINTR) break;
  }
  for (int i = 0; i < 2000; i++) {
    std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
    // The program name in parentheses may itself contain ")", so the last one is sought; the state
    // letter stands two places after it. Z is a process that has ended but is not yet reaped by
    // its parent.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return;
    usleep(1000);
  }
}

bool RegistryOf(const std::string &qelma, std::string *registry, std::string *err) {
  PrivateHome home("");
  if (!home.ok()) {
    *err = std::string("cannot make a private OLE_HOME: ") + strerror(errno);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The signal mask survives exec, so it is set before qelma starts.
    sigprocmask(SIG_SETMASK, &StartMask(), nullptr);
    setenv("OLE_HOME", home.path().c_str(), 1);
    int out = open((home.path() + "/register.out").c_str(), O_WRONLY | O_CREAT, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execl(qelma.c_str(), qelma.c_str(), "/register", (char *)nullptr);
    fprintf(stderr, "cannot run %s: %s\n", qelma.c_str(), strerror(errno));
    // _exit runs no destructors, so the child does not remove the home its parent still reads.
    _exit(127);
  }
  // If waitpid fails, -1 remains, which WIFEXITED does not take for a normal exit.
  int status = -1;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *registry = home.Read(kRegistryFile);
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || registry->empty()) {
    std::string said = home.Read("register.out");
    while (!said.empty() && said.back() == '\n') said.pop_back();
    *err = qelma + " /register failed" + (said.empty() ? "" : ": " + said);
    return false;
  }
  return true;
}

PrivateHome::PrivateHome(const std::string &registry) : path_(MakeTempDir()) {
  if (ok() && !registry.empty() && !WriteFile(path_ + "/" + kRegistryFile, registry)) {
    RemoveTree(path_);
    // Clearing the path makes ok() false and keeps the destructor from removing the tree again.
    path_.clear();
  }
}

PrivateHome::~PrivateHome() {
  if (ok()) RemoveTree(path_);
}

void PrivateHome::EndSimulators(const std::string &qelma) const {
  std::string run = path_ + "/run";
  DIR *d = opendir(run.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The size test skips "." and ".." and keeps the position given to compare within the name.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".pid") != 0) continue;
    long pid = atol(FileText(run + "/" + name).c_str());
    // Text without a number gives 0, and kill with 0 or -1 would signal many processes at once.
    if (pid > 1 && RunsProgram((pid_t)pid, qelma)) EndProcess((pid_t)pid);
  }
  closedir(d);
}

std::string PrivateHome::Read(const char *name) const { return FileText(path_ + "/" + name); }

void PrivateHome::Empty(const char *name) const {
  // truncate does not create a missing file, and that failure is of no interest.
  int ignored = truncate((path_ + "/" + name).c_str(), 0);
  (void)ignored;
}
