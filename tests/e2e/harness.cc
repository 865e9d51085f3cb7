/*
 * Launches the programs under test as child processes in a private home folder and collects their
 * output and exit status. A World creates the temporary home and its environment list first, then
 * may register qelma through its own Run. Run merges that list with the inherited environment and
 * captures through pipes, or hands over to RunByFiles. A simulator started by activation is no
 * child of the test, so it is found through pid files in the home or by scanning /proc. The
 * destructor relies on those pid files, so the home must outlast the server.
 */
#include "tests/e2e/harness.h"

#include "platform/files.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

namespace e2e {
namespace {

// Generous: a hung program fails the test instead of hanging the suite.
const int kRunTimeoutMs = 60000;

}  // namespace

bool ProcessAlive(int pid) {
  // To kill(), zero and negative numbers mean process groups, so they must not get that far.
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0) return false;
  // A zombie is gone for our purposes.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may contain some itself, so the last one counts. In
  // "42 (a) b) Z 1" the state letter is two characters after it. An unreadable stat file gives an
  // empty line, and the process counts as alive.
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool WaitGone(int pid) {
  return WaitUntil([pid] { return !ProcessAlive(pid); });
}

std::string RegistryFor(const std::string &clsid, const std::string &commandLine) {
  // Backslashes and quotes are escaped as .reg strings require: C:\a "b" becomes C:\\a \"b\".
  std::string quoted;
  for (char c : commandLine) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID]\n@=\"" +
         clsid + "\"\n\n[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\LocalServer32]\n@=\"" + quoted +
         "\"\n";
}

std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search moves on by one character, not by the length of the match, so "aa" is found twice
  // in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::string JunctionLayout() { return World::SourceDir() + "/examples/junction.lay"; }

std::string Refused(const std::string &description) {
  return "QELMA reported an error:\n   " + description + "\n";
}

void ExpectRun(const World &w, const std::vector<std::string> &args, const std::string &out,
               const std::string &err) {
  // The first argument labels the failures below, so args must not be empty.
  Result r = w.Qelco(args);
  EXPECT_EQ(r.out, out) << args[0];
  EXPECT_EQ(r.err, err) << args[0];
  EXPECT_EQ(r.status, 0) << args[0];
}

void ExpectQuiet(const World &w, const std::vector<std::string> &args) {
  ExpectRun(w, args, "", "");
}

namespace {
// The program `built`, or the one of that name in $QELCO_TEST_PROGRAMS when it is set: one
// build of these tests runs against another tree's programs (a sanitizer build's, say).
std::string Program(const std::string &built) {
  const char *dir = getenv("QELCO_TEST_PROGRAMS");
  if (!dir || !*dir) return built;
  // The slash stays with the name: "/b/bin/qelco" with the folder "/san" gives "/san/qelco".
  return std::string(dir) + built.substr(built.rfind('/'));
}
}  // namespace

std::string World::QelcoPath() { return Program(QELCO_BIN); }
std::string World::QelmaPath() { return Program(QELMA_BIN); }
std::string World::QelcoTestPath() { return Program(QELCO_TEST_BIN); }
std::string World::SourceDir() { return QELCO_SOURCE_DIR; }

World::World(bool registerServer) {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qelco-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable array with its own
  // terminator.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    perror("mkdtemp");
    abort();
  }
  home_ = buf.data();
  env_.push_back("OLE_HOME=" + home_);
  env_.push_back("QELMA_CLOCK_SCALE=0");
  // Run reads env_, so the home must already be entered there, or qelma would register outside
  // this world.
  if (registerServer) {
    Result r = Run(QelmaPath(), {"/register"});
    if (r.status != 0) {
      fprintf(stderr, "qelma /register failed (%d): %s%s\n", r.status, r.out.c_str(),
              r.err.c_str());
      abort();
    }
  }
}

World::~World() {
  // The server goes first: its pid is read from the home, which the next step deletes.
  KillServer();
  RemoveTree(home_);
}

Result World::Run(const std::string &program, const std::vector<std::string> &args,
                  const std::string &input, const std::string &cwd) const {
  std::vector<std::string> envStrings = Environment();
  std::vector<char *> envp;
  // These pointers lead into envStrings, which must neither grow nor go away before the exec. The
  // arguments below follow the same pattern.
  for (auto &s : envStrings) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  for (const auto &a : args) argStrings.push_back(a);
  std::vector<char *> argv;
  for (auto &s : argStrings) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  if (byFiles_) return RunByFiles(argv, envp, input, cwd);

  Result result;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipes' original descriptors out of the program. If it inherited in[1],
  // it would hold its own input open and never see the end of it. The copies dup2 makes do not
  // carry the flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) abort();

  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    // As from a user's shell: this process ignores SIGPIPE, which an exec would pass on.
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, since a read reports the end of output
  // only when no writer is left.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // A program may end without reading its input; the write then fails with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write of a large input could wait for a program that is itself waiting for its
    // output to be read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    // Closed streams are left out, so positions shift: with only err and in open, err is 0, in is
    // 1 and outIdx stays -1.
    if (outOpen) fds[outIdx = n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[errIdx = n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[inIdx = n++] = {in[1], POLLOUT, 0};
    // The limit covers each wait without activity, not the whole run.
    int ready = poll(fds, n, kRunTimeoutMs);
    if (ready == 0) {
      kill(pid, SIGKILL);
      result.err += "[harness: timed out]";
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    char chunk[65536];
    auto drain = [&](int idx, int fd, std::string &to, bool &open) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got > 0) {
        to.append(chunk, got);
      } else if (got == 0 || errno != EINTR) {
        // A hang-up alone does not close the stream: buffered output is read chunk by chunk until
        // read returns 0.
        open = false;
      }
    };
    drain(outIdx, out[0], result.out, outOpen);
    drain(errIdx, err[0], result.err, errOpen);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(in[1], input.data() + written, input.size() - written);
      if (put > 0) written += put;
      // The reader is gone, so the rest of the input counts as written and the pipe is closed
      // below.
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written >= input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  // A program that closed its output may still run: it is given the same bound.
  int status = 0;
  if (!WaitChild(pid, &status, kRunTimeoutMs)) result.err += "[harness: did not end]";
  // A program killed by signal 9 gives 137, as in a shell.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> World::Environment() const {
  std::vector<std::string> all;
  for (char **e = environ; *e; e++) {
    std::string s = *e;
    bool overridden = false;
    for (const auto &mine : env_) {
      // The "=" is part of the comparison, so an entry for HOME does not hide HOMEDIR.
      std::string name = mine.substr(0, mine.find('=')) + "=";
      if (s.compare(0, name.size(), name) == 0) overridden = true;
    }
    if (!overridden) all.push_back(s);
  }
  // An entry without "=" is the mark UnsetEnv leaves: it has hidden the inherited value above and
  // is not passed on itself.
  for (const auto &mine : env_)
    if (mine.find('=') != std::string::npos) all.push_back(mine);
  return all;
}

// Standard input, output and error in files of the home: the run is over when the program
// ends, whoever else holds its output open.
Result World::RunByFiles(const std::vector<char *> &argv, const std::vector<char *> &envp,
                         const std::string &input, const std::string &cwd) const {
  const std::string in = WriteFile(".run-in", input), out = home_ + "/.run-out",
                    err = home_ + "/.run-err";
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    for (int k = 0; k < 3; k++)
      if (fds[k] < 0 || dup2(fds[k], k) < 0) _exit(126);
    // The folder changes only after the three files are open, so cwd cannot affect how their paths
    // resolve.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Result result;
  int status = 0;
  bool ended = WaitChild(pid, &status, kRunTimeoutMs);
  result.out = ReadText(out);
  result.err = ReadText(err) + (ended ? "" : "[harness: timed out]");
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int World::ServerPid() const {
  std::string run = home_ + "/run";
  DIR *d = opendir(run.c_str());
  if (!d) return 0;
  int pid = 0;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pid") == 0) {
      std::ifstream f(run + "/" + name);
      int p = 0;
      // A pid file left by a dead server is skipped; if several live ones exist, the last one read
      // wins.
      if (f >> p && ProcessAlive(p)) pid = p;
    }
  }
  closedir(d);
  return pid;
}

bool World::ServerAlive() const { return ServerPid() != 0; }

// Processes that serve this world: qelma (or any program activation started) with this world's
// OLE_HOME in its environment. Found by their environment rather than the pid file, which a
// closing server removes before it has exited.
std::vector<int> World::ServerProcesses() const {
  std::vector<int> pids;
  // The explicit lengths keep the NUL bytes, where a plain literal would end. With a NUL on both
  // sides, the home /tmp/a does not match /tmp/ab.
  const std::string entry = std::string("\0OLE_HOME=", 10) + home_ + std::string("\0", 1);
  DIR *d = opendir("/proc");
  if (!d) return pids;
  while (dirent *e = readdir(d)) {
    // Entries of /proc that are not processes have no leading number, so atoi gives 0 and they are
    // skipped.
    int pid = atoi(e->d_name);
    if (pid <= 0 || pid == getpid() || !ProcessAlive(pid)) continue;
    std::string cmd = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmd.find("Embedding") == std::string::npos) continue;
    // The added NUL lets the first variable match too, as nothing precedes it in environ.
    std::string env = std::string("\0", 1) + ReadText("/proc/" + std::to_string(pid) + "/environ");
    if (env.find(entry) != std::string::npos) pids.push_back(pid);
  }
  closedir(d);
  return pids;
}

bool World::ServerEnds() const {
  return WaitUntil([this] { return ServerProcesses().empty(); });
}

void World::KillServer() const {
  // The pid is looked up anew each round, so SIGKILL is sent only if a live server is still listed
  // after the SIGTERM wait.
  for (int round = 0; round < 2; round++) {
    int pid = ServerPid();
    if (!pid) return;
    kill(pid, round == 0 ? SIGTERM : SIGKILL);
    // The server is not our child: poll its /proc entry, bounded by a generous limit.
    WaitUntil([pid] { return !ProcessAlive(pid); }, 10000);
  }
}

void World::SetEnv(const std::string &assignment) {
  // Without "=" the whole text is the name, so a value and an unset mark replace each other and a
  // name keeps one entry.
  std::string name = assignment.substr(0, assignment.find('='));
  for (auto &mine : env_) {
    if (mine.substr(0, mine.find('=')) == name) {
      mine = assignment;
      return;
    }
  }
  env_.push_back(assignment);
}

void World::UnsetEnv(const std::string &name) { SetEnv(name); }

std::string World::WriteFile(const std::string &name, const std::string &text) const {
  std::string path = home_ + "/" + name;
  std::ofstream f(path, std::ios::binary);
  f << text;
  return path;
}

std::string World::ReadLog() const { return ReadText(home_ + "/qelma.log"); }

}  // namespace e2e
