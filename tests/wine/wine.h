// The Windows programs under Wine, beside the Linux programs: a private Wine prefix per test,
// cloned from one booted template, and running a Windows program in it.
#ifndef TESTS_WINE_WINE_H
#define TESTS_WINE_WINE_H

#include "tests/e2e/harness.h"

#include <string>
#include <vector>

namespace wine {

// The Windows build's program `name` (qelco.exe, qelma.exe, ole_tests.exe), from
// $QELCO_WIN_BUILD/bin or the build this test was configured with.
std::string WindowsProgram(const std::string &name);
// A Linux path as a Windows program sees it through Wine's Z: drive.
std::string WindowsPath(const std::string &linuxPath);
// The absolute path of `name` on PATH, or "" when there is none.
std::string Which(const std::string &name);

// Makes the template prefix all tests clone (booted, no graphics driver), unless it is there.
bool MakeTemplate(std::string *why);
// Ends the template's wineserver.
void EndTemplate();

// A private prefix: hard links to the template's files (but the registry files, which its own
// wineserver rewrites), with a wineserver that stays until the prefix goes.
class Prefix {
 public:
  Prefix();
  ~Prefix();  // ends its wineserver and removes the folder
  Prefix(const Prefix &) = delete;
  Prefix &operator=(const Prefix &) = delete;

  bool ok() const { return ok_; }
  const std::string &dir() const { return dir_; }
  // Runs `wine program args...` in this prefix, from `cwd`.
  e2e::Result Run(const std::string &program, const std::vector<std::string> &args,
                  const std::string &input = "", const std::string &cwd = "") const;
  // Runs one of this project's programs (qelco.exe, qelma.exe) as Run does. Under load Wine
  // now and then fails to start a process at all: it ends with status 1 before the program's
  // first instruction and prints nothing of the program's. Their own status 1 always comes
  // with the usage on standard output, so such a run never reached the program and is run
  // again, at most twice; *restarts counts them.
  e2e::Result RunOwn(const std::string &program, const std::vector<std::string> &args,
                     const std::string &input = "", const std::string &cwd = "",
                     int *restarts = nullptr) const;
  // Runs `wine reg ARGS...` and returns its output with "\r\n" made "\n".
  std::string Reg(const std::vector<std::string> &args, int *status = nullptr) const;
  // The simulator's log, %LOCALAPPDATA%\QELMA\qelma.log, or "" when there is none.
  std::string SimulatorLog() const;
  // Further environment for the programs (NAME=value).
  void SetEnv(const std::string &assignment) { world_.SetEnv(assignment); }

 private:
  e2e::World world_;  // its folder holds the prefix
  std::string dir_;
  bool ok_ = false;
};

// `err` without the lines Wine's own client library may print as a process ends under load
// (from "wine client error:" to the end of its line, wherever in a line it begins: the
// program's last line may not have ended); what was taken out is added to *dropped.
std::string WithoutWineNoise(const std::string &err, std::string *dropped);

// "\r\n" made "\n".
std::string UnixLines(const std::string &text);
// The places in `text` where a line ends without "\r".
bool HasBareLineEnd(const std::string &text);

}  // namespace wine

#endif
