// Runs the real programs as a user would: each test gets a private OLE_HOME in which the
// simulator is registered, and every simulator started there is ended when the test ends.
#ifndef TESTS_E2E_HARNESS_H
#define TESTS_E2E_HARNESS_H

#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// A private world: a temporary OLE_HOME with qelma registered in it.
class World {
 public:
  explicit World(bool registerServer = true);
  ~World();
  World(const World &) = delete;
  World &operator=(const World &) = delete;

  const std::string &home() const { return home_; }
  // Runs `program args...` with this world's environment, feeding `input` on standard input.
  Result Run(const std::string &program, const std::vector<std::string> &args,
             const std::string &input = "", const std::string &cwd = "") const;
  Result Qelco(const std::vector<std::string> &args, const std::string &input = "",
               const std::string &cwd = "") const {
    return Run(QelcoPath(), args, input, cwd);
  }
  // Pid of the simulator serving this world, or 0 when none is running.
  int ServerPid() const;
  bool ServerAlive() const;
  // Polls until this world's simulator has ended (QUIT ends it after its reply), bounded so a
  // survivor fails the test instead of hanging it.
  bool ServerEnds() const;
  // Pids of the live processes serving this world (started with -Embedding and its OLE_HOME).
  std::vector<int> ServerProcesses() const;
  // Ends every simulator of this world (SIGTERM, then SIGKILL) and waits until it is gone.
  void KillServer() const;
  // Writes a file under the world's home and returns its path.
  std::string WriteFile(const std::string &name, const std::string &text) const;
  std::string ReadLog() const;
  // Extra environment for the programs run (NAME=value); replaces an earlier value of NAME.
  void SetEnv(const std::string &assignment);
  // Leaves NAME out of the programs' environment.
  void UnsetEnv(const std::string &name);
  // Runs take their input from a file and write their output to files instead of pipes, and
  // end with the program: for programs whose children keep the standard streams open (Wine's
  // processes do).
  void CaptureInFiles() { byFiles_ = true; }

  // The programs under test: those of this build tree, or of the folder named by
  // $QELCO_TEST_PROGRAMS.
  static std::string QelcoPath();
  static std::string QelmaPath();
  static std::string QelcoTestPath();
  static std::string SourceDir();

 private:
  std::vector<std::string> Environment() const;
  Result RunByFiles(const std::vector<char *> &argv, const std::vector<char *> &envp,
                    const std::string &input, const std::string &cwd) const;

  std::string home_;
  std::vector<std::string> env_;
  bool byFiles_ = false;
};

// Whether a process runs (a zombie counts as gone).
bool ProcessAlive(int pid);
// Polls until `pid` is gone, bounded so a survivor fails the test instead of hanging it.
bool WaitGone(int pid);

// A registry file that names `commandLine` as the local server of the QELMA class `clsid`.
std::string RegistryFor(const std::string &clsid, const std::string &commandLine);
// The whole of a file, or "" when it cannot be read.
std::string ReadText(const std::string &path);
// How many times `what` stands in `text` (overlapping ones too).
size_t Count(const std::string &text, const std::string &what);
// The demo layout in the source tree.
std::string JunctionLayout();
// What qelco prints for an error the simulator raises with this description.
std::string Refused(const std::string &description);
// Runs qelco in `w` and expects no output at all and status 0.
void ExpectQuiet(const World &w, const std::vector<std::string> &args);
// Runs qelco in `w` and expects exactly this output, this error output and status 0.
void ExpectRun(const World &w, const std::vector<std::string> &args, const std::string &out,
               const std::string &err);

}  // namespace e2e

#endif
