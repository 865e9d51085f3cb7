// Other clients of qelma.exe under Wine: Wine's cscript running VBScript and JScript, an
// independent C++ client on the system's OLE alone (tests/windows/client/), and qelco after a
// nested FILE ran QUIT. After "quit" a simulator must log nothing but its "end".
#include "tests/typelib_names.h"
#include "tests/wine/wine.h"

#include <gtest/gtest.h>

#include <fstream>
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
    Result r = prefix_.RunOwn(wine::WindowsProgram("qelma.exe"), {"/register"});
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

// Failures of the field equipment on layouts of other shapes than the junction: a long line
// with signals in a row and shared points from VBScript, a terminus with a bay, a crossover
// and a flank point from JScript.
TEST_F(WineClients, FailuresFromScriptsOnALongLineAndATerminus) {
  const std::string dir = World::SourceDir() + "/tests/windows/automation/";
  for (const auto &c : {std::pair<std::string, std::string>{"failures.vbs", "long_line.lay"},
                        {"failures.js", "terminus.lay"}}) {
    Result r = prefix_.Run("cscript", {"//nologo", wine::WindowsPath(dir + c.first),
                                       wine::WindowsPath(dir + c.second)});
    EXPECT_EQ(wine::UnixLines(r.out + r.err), e2e::ReadText(dir + c.first + ".expected"))
        << c.first;
  }
}

// A script snippet of a document and the output the document says it prints.
struct Snippet {
  std::string extension;  // "vbs" or "js"
  std::string text, output;
};

// The VBScript and JScript snippets of `doc`, each with the ```text block after it, their
// fences' indentation taken off.
std::vector<Snippet> ScriptSnippets(const std::string &doc, std::string *problems) {
  static const std::map<std::string, std::string> kLanguages = {{"vbscript", "vbs"},
                                                                {"javascript", "js"}};
  std::istringstream in(doc);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The block whose fence is at `at`: its language, and its lines up to the closing fence.
  auto block = [&](size_t &at, std::string *language, std::string *body) {
    size_t indent = lines[at].find_first_not_of(' ');
    *language = lines[at].substr(indent + 3);
    body->clear();
    for (at++; at < lines.size() && lines[at].compare(indent, 3, "```") != 0; at++)
      *body += (lines[at].size() > indent ? lines[at].substr(indent) : "") + "\n";
    at++;
  };
  std::vector<Snippet> found;
  for (size_t at = 0; at < lines.size();) {
    size_t indent = lines[at].find_first_not_of(' ');
    if (indent == std::string::npos || lines[at].compare(indent, 3, "```") != 0) {
      at++;
      continue;
    }
    std::string language, body;
    block(at, &language, &body);
    auto known = kLanguages.find(language);
    if (known == kLanguages.end()) continue;
    while (at < lines.size() && lines[at].find_first_not_of(' ') == std::string::npos) at++;
    std::string outLanguage, output;
    if (at < lines.size() && lines[at].find("```") != std::string::npos)
      block(at, &outLanguage, &output);
    if (outLanguage != "text")
      *problems += "a " + language + " snippet without the ```text block of its output\n";
    found.push_back({known->second, body, output});
  }
  return found;
}

// Each snippet runs as the page gives it, from the repository's root, and prints what the page
// says; each ends the simulator it started with QUIT.
TEST_F(WineClients, TheSnippetsOfTheDocumentsRunAsTheyStand) {
  std::string problems;
  std::vector<Snippet> snippets =
      ScriptSnippets(e2e::ReadText(World::SourceDir() + "/docs/qelma.md"), &problems);
  EXPECT_EQ(problems, "");
  std::map<std::string, int> languages;
  for (const Snippet &s : snippets) languages[s.extension]++;
  EXPECT_TRUE(languages["vbs"] && languages["js"]) << "no VBScript or no JScript snippet found";
  int n = 0;
  for (const Snippet &s : snippets) {
    std::string path = prefix_.dir() + "/drive_c/snippet" + std::to_string(++n) + "." + s.extension;
    std::ofstream(path) << s.text;
    Result r =
        prefix_.Run("cscript", {"//nologo", wine::WindowsPath(path)}, "", World::SourceDir());
    EXPECT_EQ(wine::UnixLines(r.out + r.err), s.output) << s.text;
    EXPECT_EQ(r.status, 0) << s.text;
  }
  std::string log = wine::UnixLines(prefix_.SimulatorLog());
  EXPECT_EQ(e2e::Count(log, "] quit\n"), snippets.size()) << log;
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
  Result onWine = prefix_.RunOwn(wine::WindowsProgram("qelco.exe"), args, "", World::SourceDir());
  World linux;
  Result onLinux = linux.Run(World::QelcoPath(), args, "", World::SourceDir());
  EXPECT_EQ(wine::UnixLines(onWine.out), onLinux.out);
  EXPECT_EQ(onWine.status, onLinux.status);
  EXPECT_EQ(e2e::Count(wine::UnixLines(onWine.err), "Lookup of Method "), 3u) << onWine.err;
}

}  // namespace
