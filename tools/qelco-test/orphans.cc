#include "tools/qelco-test/orphans.h"

#include "platform/files.h"
#include "tools/qelco-test/private_home.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The children of this (single-threaded) process: from the kernel's list when it keeps one,
// else from the parent field of every process.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  std::string self = std::to_string(getpid());
  std::ifstream list("/proc/" + self + "/task/" + self + "/children");
  if (list) {
    for (long pid; list >> pid;) children.push_back((pid_t)pid);
    return children;
  }
  if (DIR *d = opendir("/proc")) {
    while (dirent *e = readdir(d)) {
      long pid = atol(e->d_name);
      if (pid <= 0) continue;
      std::string stat = FileText("/proc/" + std::string(e->d_name) + "/stat");
      size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 4 < stat.size() &&
          atol(stat.c_str() + close + 4) == getpid())
        children.push_back((pid_t)pid);
    }
    closedir(d);
  }
  return children;
}

// The OLE_HOME a process was started with, or "".
std::string HomeOf(pid_t pid) {
  std::string env = FileText("/proc/" + std::to_string(pid) + "/environ");
  const std::string name = "OLE_HOME=";
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, name.size(), name) == 0)
      return env.substr(at + name.size(), end - at - name.size());
    at = end + 1;
  }
  return std::string();
}

std::string ExeOf(pid_t pid) {
  char buf[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

}  // namespace

void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void EndOrphans(const std::set<pid_t> &scenarios, const std::set<std::string> &homes) {
  if (homes.empty()) {
    // Ending one process can make its own children ours (an activation's middle process
    // ended after its fork), so this goes on until no child is left to end.
    // A child that cannot be ended (it is not ours to signal) is tried once.
    std::set<pid_t> tried(scenarios);
    for (bool ended = true; ended;) {
      ended = false;
      for (pid_t pid : Children())
        if (tried.insert(pid).second) {
          EndProcess(pid);
          ended = true;
        }
    }
    return;
  }
  for (pid_t pid : Children()) {
    if (scenarios.count(pid)) continue;
    // Between its fork and its exec a simulator still shows this program's environment, and
    // while it execs its environment may not be readable: such a one is left for later.
    if (ExeOf(pid) == ExeOf(getpid())) continue;
    std::string home = HomeOf(pid);
    if (!home.empty() && !homes.count(home)) EndProcess(pid);
  }
}
