// The qelma program's own arguments and its log: what a user sees on the command line, and
// what happens to qelma.log in the OLE_HOME it runs in.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using e2e::ReadText;
using e2e::World;

// A world without a registration: these runs are qelma's own.
class Program : public ::testing::Test {
 protected:
  Program() : world_(false), home_(world_.home()) {}

  // Runs qelma with `args` in this test's OLE_HOME; stdout and stderr kept apart.
  int Run(const std::vector<std::string> &args) {
    e2e::Result r = world_.Run(World::QelmaPath(), args);
    out_ = r.out;
    err_ = r.err;
    return r.status;
  }
  static std::string Slurp(const std::string &path) { return ReadText(path); }

  World world_;
  const std::string home_;
  std::string out_, err_;
};

const char kUsage[] =
    "usage: qelma /register | /unregister | -Embedding | /view | /status [--json] |\n"
    "             /record [FILE] | /record stop | --help\n"
    "  /register    register this simulator as the QELMA automation server\n"
    "  /unregister  remove that registration\n"
    "  -Embedding   serve automation clients (started so by activation)\n"
    "  /view        print the address of the running simulator's live view\n"
    "  /status      print the running simulator's signals, switches, tracks and trains\n"
    "  /record      record every client's calls to FILE (default: a new file in the log\n"
    "               folder); /record stop ends it (qelco-test --from-record makes a scenario)\n"
    "  -h, --help   print this help\n";

TEST_F(Program, AWrongArgumentIsNamed) {
  struct Case {
    std::vector<std::string> args;
    const char *wrong;
  } cases[] = {
      {{"/bogus"}, "/bogus"},
      {{"/register", "extra"}, "extra"},
      {{"-UNREGISTER", "now"}, "now"},
      {{"extra", "/register"}, "extra"},
      {{"/view", "now"}, "now"},
      {{"/status", "--json", "now"}, "now"},
      {{"/status", "--yaml"}, "--yaml"},
      {{"/record", "a.jsonl", "b"}, "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "qelma: unknown argument '" + std::string(c.wrong) + "'\n" + kUsage);
  }
  // Nothing was registered by the refused forms.
  EXPECT_EQ(Slurp(home_ + "/registry.reg").find("QELMA"), std::string::npos);
}

// Asked for, the usage goes to standard output with status 0; not asked for, it is status 1.
TEST_F(Program, HelpIsTheUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"--help"}, 0}, {{"-h"}, 0}, {{"/help"}, 0}, {{"-HELP"}, 0}, {{}, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_EQ(out_, kUsage);
    EXPECT_EQ(err_, "");
  }
  EXPECT_EQ(Run({"--help", "now"}), 2);
  EXPECT_EQ(err_, std::string("qelma: unknown argument '--help'\n") + kUsage);
}

// A recording is not a scenario: a .qel name is refused before any simulator is asked.
TEST_F(Program, ARecordingIsNotWrittenUnderAScenarioName) {
  EXPECT_EQ(Run({"/record", "session.qel"}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_,
            "qelma: session.qel is a scenario's name; record to FILE.jsonl, then make the "
            "scenario with qelco-test --from-record FILE.jsonl -o session.qel\n");
  EXPECT_EQ(Slurp(home_ + "/registry.reg"), "");  // nothing activated
}

TEST_F(Program, TheLogRotatesAtItsSizeKeepingOneOldFile) {
  // Just under the limit of 4 MiB: the next lines start a new file.
  std::string old(4 * 1024 * 1024 - 10, 'o');
  std::ofstream(home_ + "/qelma.log", std::ios::binary) << old;
  std::ofstream(home_ + "/qelma.log.1", std::ios::binary) << "oldest\n";
  ASSERT_EQ(Run({"/register"}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Slurp(home_ + "/qelma.log.1"), old);
  std::string log = Slurp(home_ + "/qelma.log");
  EXPECT_NE(log.find(" registered QELMA.Application.1 as "), std::string::npos) << log;
  EXPECT_LT(log.size(), 1000u);
}

TEST_F(Program, ALogThatIsASymbolicLinkIsNotWrittenThrough) {
  std::string target = home_ + "/precious";
  std::ofstream(target) << "keep me\n";
  ASSERT_EQ(symlink(target.c_str(), (home_ + "/qelma.log").c_str()), 0);
  // Registration still works; the user is told once why there is no log.
  EXPECT_EQ(Run({"/register"}), 0);
  EXPECT_EQ(err_, "qelma: cannot write the log " + home_ + "/qelma.log: it is a symbolic link\n");
  EXPECT_EQ(Slurp(target), "keep me\n");
  EXPECT_EQ(Run({"/unregister"}), 0);
  EXPECT_EQ(Slurp(target), "keep me\n");
}

}  // namespace
