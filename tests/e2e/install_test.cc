// What `cmake --install` puts in place, used the way an installed copy is used: the programs
// and the examples under the prefix only, the man pages as man renders them, and the bash
// completion as bash itself runs it.
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using e2e::Count;
using e2e::ReadText;
using e2e::Result;
using e2e::World;

std::string CacheValue(const std::string &cache, const std::string &name) {
  std::istringstream in(cache);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + ":") == 0) return line.substr(line.find('=') + 1);
  return "";
}

// Installs the build tree this test belongs to into a prefix inside a world that has no
// simulator registered yet.
class Installed : public ::testing::Test {
 protected:
  Installed() : w_(false), prefix_(w_.home() + "/prefix") {}

  void SetUp() override {
    build_ = World::QelcoPath().substr(0, World::QelcoPath().rfind("/bin/"));
    std::string cmake = CacheValue(ReadText(build_ + "/CMakeCache.txt"), "CMAKE_COMMAND");
    ASSERT_NE(cmake, "");
    Result inst = w_.Run(cmake, {"--install", build_, "--prefix", prefix_});
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  }

  std::string Path(const std::string &relative) const { return prefix_ + "/" + relative; }

  World w_;
  std::string prefix_;
  std::string build_;  // the tree installed
};

// Runs one installed script the way the man page says: from PREFIX/share/qelco, where the
// examples' relative paths lead to each other.
Result RunInstalledScript(const World &w, const std::string &prefix, const std::string &name) {
  return w.Run(prefix + "/bin/qelco", {"file", prefix + "/share/qelco/examples/" + name}, "",
               prefix + "/share/qelco");
}

// The simulator activation started loaded the installed layout, raised no error and ended.
void ExpectInstalledLayoutLoaded(const World &w, const std::string &prefix) {
  EXPECT_TRUE(w.ServerEnds());
  std::string log = w.ReadLog();
  EXPECT_EQ(Count(log, "] start, pid "), 1u) << log;
  EXPECT_EQ(Count(log, "] load " + prefix + "/share/qelco/examples/junction.lay\n"), 1u) << log;
  EXPECT_EQ(Count(log, "error to client"), 0u) << log;
}

// Everything is in place, the installed simulator registers its own path, and the installed
// set-up script runs from the installed share folder without the source tree.
TEST_F(Installed, RegistersItsOwnPathAndRunsTheInstalledSetUp) {
  for (const char *file : {"bin/qelco", "bin/qelma"})
    EXPECT_EQ(access(Path(file).c_str(), X_OK), 0) << file;
  // Each installed file and the source it is a copy of.
  const char *const copies[][2] = {
      {"share/man/man1/qelco.1", "docs/man/qelco.1"},
      {"share/man/man1/qelma.1", "docs/man/qelma.1"},
      {"share/qelco/examples/junction.lay", "examples/junction.lay"},
      {"share/qelco/examples/demo.qel", "examples/demo.qel"},
      {"share/qelco/examples/_demo-setup.qel", "examples/_demo-setup.qel"},
      {"share/doc/qelco/README.md", "README.md"},
      {"share/doc/qelco/docs/layout.md", "docs/layout.md"},
      {"share/doc/qelco/docs/relays.md", "docs/relays.md"},
      {"share/doc/qelco/docs/qelma.md", "docs/qelma.md"},
  };
  for (const auto &c : copies) {
    std::string text = ReadText(Path(c[0]));
    EXPECT_NE(text, "") << c[0];
    EXPECT_EQ(text, ReadText(World::SourceDir() + "/" + c[1])) << c[0];
  }
  // The completions the build wrote from the programs' tables.
  for (const char *program : {"qelco", "qelma", "qelco-test"}) {
    std::string text = ReadText(Path("share/bash-completion/completions/" + std::string(program)));
    EXPECT_NE(text, "") << program;
    EXPECT_EQ(text, ReadText(build_ + "/completions/" + program + ".bash")) << program;
  }
  // The man page sources are installed as pages, not again as documents.
  struct stat st;
  EXPECT_NE(stat(Path("share/doc/qelco/docs/man").c_str(), &st), 0);

  char real[PATH_MAX];
  ASSERT_NE(realpath(Path("bin/qelma").c_str(), real), nullptr);
  Result reg = w_.Run(Path("bin/qelma"), {"/register"});
  EXPECT_EQ(reg.status, 0) << reg.err;
  std::string registry = ReadText(w_.home() + "/registry.reg");
  std::string section = "\\LocalServer32]\n@=\"" + std::string(real) + "\"\n";
  EXPECT_NE(registry.find(section), std::string::npos) << registry;

  Result setUp = RunInstalledScript(w_, prefix_, "_demo-setup.qel");
  EXPECT_EQ(setUp.err, "");
  EXPECT_EQ(setUp.status, 0);
  EXPECT_NE(setUp.out.find("> LOAD examples/junction.lay\n"), std::string::npos) << setUp.out;
  Result quit = w_.Run(Path("bin/qelco"), {"quit"});
  EXPECT_EQ(quit.err, "");
  EXPECT_EQ(quit.status, 0);
  ExpectInstalledLayoutLoaded(w_, prefix_);
}

// The installed demo in simulated time, as the installed scenario runner runs it from the
// installed share folder with the installed simulator: every check holds, no command reports
// an error, and its transcript (written by --update) shows the trains and runs to QUIT.
TEST_F(Installed, RunsTheInstalledDemo) {
  Result run =
      w_.Run(Path("bin/qelco-test"), {"--update", "examples/demo.qel"}, "", Path("share/qelco"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.compare(0, 23, "PASS examples/demo.qel "), 0) << run.out;
  std::string demo = ReadText(Path("share/qelco/examples/demo.expected"));
  EXPECT_NE(demo.find("Aspect of 12 is APPROACH\n"), std::string::npos) << demo;
  EXPECT_NE(demo.find("Speed = 0.00\n"), std::string::npos) << demo;
  const std::string last = "\n> QUIT\n";
  ASSERT_GE(demo.size(), last.size());
  EXPECT_EQ(demo.substr(demo.size() - last.size()), last);
}

// Every installed page renders at 80 columns without a single warning from the formatter.
TEST_F(Installed, ManPagesRenderWithoutWarnings) {
  for (const char *page : {"qelco.1", "qelma.1", "qelco-test.1"}) {
    Result r = w_.Run("/usr/bin/env", {"MANWIDTH=80", "man", "--warnings", "-l",
                                       Path(std::string("share/man/man1/") + page)});
    EXPECT_EQ(r.err, "") << page;
    EXPECT_EQ(r.status, 0) << page;
    for (const char *section : {"EXIT STATUS", "ENVIRONMENT", "FILES"})
      EXPECT_NE(r.out.find("\n" + std::string(section) + "\n"), std::string::npos)
          << page << ": " << section;
  }
}

// The installed completion as bash runs it: the words typed so far in COMP_WORDS, the one
// being completed in COMP_CWORD, and the candidates it leaves in COMPREPLY (sorted here).
TEST_F(Installed, BashCompletesVerbsKeywordsAndFiles) {
  std::string dir = w_.home() + "/files";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  for (const char *name : {"a.qel", "b.LAY", "notes.txt"}) std::ofstream(dir + "/" + name) << "\n";

  const std::string script =
      "source \"$1\" || exit 9\n"
      "shift\n"
      "complete -p qelco\n"
      "COMP_WORDS=(\"$@\")\n"
      "COMP_CWORD=$(($# - 1))\n"
      "COMP_LINE=\"$*\"\n"
      "COMP_POINT=${#COMP_LINE}\n"
      "_qelco qelco \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | tr '\\n' ' '\n";
  const std::string registered = "complete -F _qelco qelco\n";
  struct Case {
    std::vector<std::string> words;  // after "qelco"; the last is the word being completed
    std::string candidates;
  };
  const Case cases[] = {
      {{"rou"}, "route "},
      {{"SH"}, "SHELL SHOWSTOPS "},
      {{"a"}, "a acceptco aspect auto autopilot "},
      {{"x"}, "x "},
      {{"--"}, "--help --version "},
      {{"say"}, " "},  // not a command-line verb
      {{"cancel", "a"}, "all "},
      {{"C", ""}, "ALL "},
      {{"kill", "A"}, "ALL "},
      {{"sw", ""}, "NALL "},
      {{"switch", "3", ""}, "N R "},
      {{"w", "5", "r", "h"}, "hold "},
      {{"switch", "nall", ""}, " "},
      {{"fsd", "12", ""}, "HIDE "},
      {{"panel", "7", "m"}, "min "},
      {{"auto", "7", ""}, "OFF "},
      {{"showstops", "t"}, "tripping "},
      {{"window", "m"}, "maximize minimize "},
      {{"train", "101", ""}, "CONTROLMODE= ID= PANEL= SPEED= "},
      {{"train", "101", "ID", "=", "7", "c"}, "controlmode= "},
      {{"train", "101", "PANEL", "=", ""}, "HIDE MIN REST "},
      {{"train", "101", "PANEL", "="}, "HIDE MIN REST "},
      {{"TRAIN", "101", "CONTROLMODE", "=", "m"}, "manual "},
      {{"route", "12", ""}, " "},
      {{"file", ""}, "a.qel b.LAY sub "},
      {{"LOAD", "s"}, "sub "},
      {{"l", "n"}, "notes.txt "},  // nothing matches as a script or layout: any file
  };
  for (const Case &c : cases) {
    const std::string completion = Path("share/bash-completion/completions/qelco");
    std::vector<std::string> args = {"bash", "--norc", "--noprofile", "-c", script};
    args.insert(args.end(), {"bash", completion, "qelco"});
    args.insert(args.end(), c.words.begin(), c.words.end());
    Result r = w_.Run("/usr/bin/env", args, "", dir);
    std::string line;
    for (const std::string &word : c.words) line += " " + word;
    EXPECT_EQ(r.out, registered + c.candidates) << "qelco" << line;
    EXPECT_EQ(r.err, "") << "qelco" << line;
    EXPECT_EQ(r.status, 0) << "qelco" << line;
  }
}

// The completions of the runner and the simulator, as bash runs them.
TEST_F(Installed, BashCompletesTheRunnerAndTheSimulator) {
  std::string dir = w_.home() + "/files";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/suite").c_str(), 0700), 0);
  for (const char *name :
       {"a.qel", "b.lay", "notes.txt", "last.xml", ".qelco-test-state", "run.jsonl", "plan.csv"})
    std::ofstream(dir + "/" + name) << "\n";
  const std::string script =
      "source \"$1\" || exit 9\n"
      "shift\n"
      "COMP_WORDS=(\"$@\")\n"
      "COMP_CWORD=$(($# - 1))\n"
      "\"_${1//-/_}\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | tr '\\n' ' '\n";
  struct Case {
    std::vector<std::string> words;  // the program first; the last is the word being completed
    std::string candidates;
  };
  const Case cases[] = {
      {{"qelco-test", ""}, "a.qel suite "},
      {{"qelco-test", "-j", "4", "s"}, "suite "},
      {{"qelco-test", "--re"}, "--real-time --repeat "},
      {{"qelco-test", "--l"}, "--last-failed --lf --list "},
      {{"qelco-test", "--f"}, "--fail-under --failed-first --failures --ff --from-record "},
      {{"qelco-test", "--explore", ""}, "b.lay suite "},
      {{"qelco-test", "--explore", "b.lay", "--table", ""}, "plan.csv suite "},
      {{"qelco-test", "--write-table", ""}, "b.lay suite "},
      {{"qelco-test", "--t"}, "--table --timeout --trains "},
      {{"qelco-test", "--from-record", ""}, "run.jsonl suite "},
      {{"qelco-test", "-k", ""}, " "},
      {{"qelco-test", "--durations", ""}, ".qelco-test-state last.xml suite "},
      {{"qelco-test", "--junit", "n"}, "notes.txt "},
      {{"qelco-test", "--repeat", ""}, " "},
      {{"qelco-test", "--fail-under", "r"}, "relays= routes= "},
      {{"qelco-test", "-o", "n"}, "notes.txt "},
      {{"qelco-test", "--coverage-html", "s"}, "suite "},
      {{"qelma", ""}, "--help -Embedding /record /register /status /unregister /view "},
      {{"qelma", "/r"}, "/record /register "},
      {{"qelma", "/record", "s"}, "stop suite "},
      {{"qelma", "/U"}, "/unregister "},
      {{"qelma", "-"}, "--help -Embedding -h -record -register -status -unregister -view "},
      {{"qelma", "/status", ""}, "--json "},
      {{"qelma", "/view", ""}, " "},
  };
  for (const Case &c : cases) {
    const std::string completion = Path("share/bash-completion/completions/" + c.words[0]);
    std::vector<std::string> args = {"bash", "--norc", "--noprofile", "-c", script};
    args.insert(args.end(), {"bash", completion});
    args.insert(args.end(), c.words.begin(), c.words.end());
    Result r = w_.Run("/usr/bin/env", args, "", dir);
    std::string line;
    for (const std::string &word : c.words) line += " " + word;
    EXPECT_EQ(r.out, c.candidates) << line;
    EXPECT_EQ(r.err, "") << line;
    EXPECT_EQ(r.status, 0) << line;
  }
}

// The same completions in a terminal: Tab in an interactive bash that loaded them.
TEST_F(Installed, TabCompletesTheRunnerInATerminal) {
  if (access(e2e::Tmux::kTmux, X_OK) != 0) GTEST_SKIP() << "no tmux";
  std::string dir = w_.home() + "/t";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/scenarios").c_str(), 0700), 0);
  std::ofstream(dir + "/scenarios/route_12.qel") << "\n";
  e2e::Tmux tmux(w_);
  std::string completions = Path("share/bash-completion/completions");
  ASSERT_EQ(tmux.Start("cd '" + dir + "' && PS1='$ ' exec bash --norc --noprofile").status, 0);
  std::string screen;
  tmux.Type("source " + completions + "/qelco-test; source " + completions + "/qelma; clear");
  ASSERT_TRUE(tmux.WaitFor("$", &screen)) << screen;
  tmux.Keys({"qelco-test --rep", "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("$ qelco-test --repeat\n", &screen)) << screen;
  tmux.Keys({"3 sc", "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("$ qelco-test --repeat 3 scenarios/", &screen)) << screen;
  tmux.Keys({"r", "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("$ qelco-test --repeat 3 scenarios/route_12.qel\n", &screen))
      << screen;
  tmux.Keys(
      {"x", "C-u", "qelma /st", "Tab"});  // the blank after a whole word shows as the x goes on
  ASSERT_TRUE(tmux.WaitForPart("$ qelma /status\n", &screen)) << screen;
  tmux.Keys({"-", "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("$ qelma /status --json\n", &screen)) << screen;
}

}  // namespace
