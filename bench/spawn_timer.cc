// Times whole commands: runs each of several command lines RUNS times, taking turns so that a
// noisy machine slows them all alike, and prints per command the median and the lowest wall
// time and the peak resident memory (ru_maxrss of the child, from wait4).
//   spawn_timer RUNS NAME 'CMD ARGS...' [NAME 'CMD ARGS...' ...]
// A command line is split at blanks and run directly (no shell); its output goes to /dev/null.
// Leading words NAME=VALUE set that variable for the command alone, as env(1) does.
// Output, one line per command: NAME MEDIAN_MS MIN_MS PEAK_KB. Exit status 1 if any run failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Command {
  std::string name;
  std::vector<std::string> words;
  std::vector<std::string> env;  // the environment it runs with
  std::vector<double> ms;
  long peakKb = 0;
};

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool RunOnce(Command *c) {
  std::vector<char *> argv;
  for (auto &w : c->words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (auto &e : c->env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  double start = NowMs();
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  rusage ru = {};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  c->ms.push_back(NowMs() - start);
  c->peakKb = std::max(c->peakKb, ru.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc >= 4 ? atoi(argv[1]) : 0;
  if (runs < 1 || argc % 2 != 0) {
    fprintf(stderr, "usage: spawn_timer RUNS NAME 'CMD ARGS...' [NAME 'CMD ARGS...' ...]\n");
    return 2;
  }
  std::vector<Command> cmds;
  for (int k = 2; k + 1 < argc; k += 2) {
    Command c;
    c.name = argv[k];
    std::istringstream in(argv[k + 1]);
    std::vector<std::string> set;
    for (std::string w; in >> w;) {
      if (c.words.empty() && w.find('=') != std::string::npos && w[0] != '/')
        set.push_back(w);
      else
        c.words.push_back(w);
    }
    for (char **e = environ; *e; e++) {
      std::string kv = *e;
      bool overridden = false;
      for (const auto &s : set)
        overridden = overridden || kv.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
      if (!overridden) c.env.push_back(kv);
    }
    c.env.insert(c.env.end(), set.begin(), set.end());
    cmds.push_back(c);
  }
  bool ok = true;
  for (auto &c : cmds) ok = RunOnce(&c) && ok;  // warm-up, not counted
  for (auto &c : cmds) c.ms.clear();
  for (int r = 0; r < runs; r++)
    for (auto &c : cmds) ok = RunOnce(&c) && ok;
  for (auto &c : cmds) {
    std::sort(c.ms.begin(), c.ms.end());
    printf("%s %.3f %.3f %ld\n", c.name.c_str(), c.ms[c.ms.size() / 2], c.ms[0], c.peakKb);
  }
  if (!ok) fprintf(stderr, "spawn_timer: a command failed\n");
  return ok ? 0 : 1;
}
