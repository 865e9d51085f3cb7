// Other clients of qelma.exe under Wine: Wine's cscript running VBScript and JScript, an
// independent C++ client on the system's OLE alone (tests/windows/client/), and qelco after a
// nested FILE ran QUIT. After "quit" a simulator must log nothing but its "end".
#include "tests/typelib_names.h"
#include "tests/wine/wine.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace {

using e2e::Result;
using e2e::World;

// A prefix with qelma.exe registered and the clock frozen.
class WineClients : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prefix_.ok());
    prefix_.SetEnv("QELMA_CLOCK_SCALE=0");
    Result r = prefix_.Run(wine::WindowsProgram("qelma.exe"), {"/register"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  void TearDown() override { EXPECT_EQ(ServedAfterQuit(prefix_.SimulatorLog()), ""); }

  // What a simulator logged after its "quit", other than its "end".
  static std::string ServedAfterQuit(const std::string &log) {
    static const std::regex kLine(" qelma\\[(\\d+)\\] (.*)$");
    std::map<std::string, bool> quit;
    std::istringstream in(wine::UnixLines(log));
    std::string after;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, m, kLine)) continue;
      if (quit[m[1]] && m[2] != "end") after += "after quit: " + m[2].str() + "\n";
      if (m[2] == "quit") quit[m[1]] = true;
    }
    return after;
  }

  std::string Layout() const {
    return wine::WindowsPath(World::SourceDir()) + "\\examples\\junction.lay";
  }

  wine::Prefix prefix_;
};

// The scripts print one line per check; a statement that fails in a way the script did not
// expect is silent under Wine's cscript, so the whole output is compared.
TEST_F(WineClients, ScriptsInVBScriptAndJScript) {
  for (const std::string script : {"check.vbs", "check.js"}) {
    std::string path = World::SourceDir() + "/tests/windows/automation/" + script;
    Result r = prefix_.Run("cscript", {"//nologo", wine::WindowsPath(path), Layout()});
    EXPECT_EQ(wine::UnixLines(r.out + r.err), e2e::ReadText(path + ".expected")) << script;
  }
}

TEST_F(WineClients, AnIndependentCxxClient) {
  Result r = prefix_.Run(wine::WindowsProgram("qelma_probe.exe"), {Layout()});
  EXPECT_EQ(r.status, 0) << wine::UnixLines(r.out + r.err);
}

// The library qelma.exe carries, as the system reads it, holds every name as the documents
// spell it (a library keeps one spelling of a name in any letter case).
TEST_F(WineClients, TheTypeLibraryNamesWhatTheDocumentsName) {
  Result r = prefix_.Run(wine::WindowsProgram("qelma_probe.exe"),
                         {"--names", wine::WindowsPath(wine::WindowsProgram("qelma.exe"))});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string documented = typelib_names::Documented(World::SourceDir());
  ASSERT_NE(documented, "");
  EXPECT_EQ(wine::UnixLines(r.out), documented);
}

// The same echo and status as on Linux, and each later line fails (the system's text differs:
// see docs/windows.md) instead of being obeyed.
TEST_F(WineClients, QelcoAfterANestedQuit) {
  const std::vector<std::string> args = {"file", "tests/windows/scripts/nested-quit.qel"};
  Result onWine = prefix_.Run(wine::WindowsProgram("qelco.exe"), args, "", World::SourceDir());
  World linux;
  Result onLinux = linux.Run(World::QelcoPath(), args, "", World::SourceDir());
  EXPECT_EQ(wine::UnixLines(onWine.out), onLinux.out);
  EXPECT_EQ(onWine.status, onLinux.status);
  EXPECT_EQ(e2e::Count(wine::UnixLines(onWine.err), "Lookup of Method "), 3u) << onWine.err;
}

}  // namespace
