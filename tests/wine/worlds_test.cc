// Every world of tests/windows/worlds/: its steps run as `wine qelco.exe ...` against
// qelma.exe registered in the world's own Wine prefix, and the same steps run by the Linux
// programs in a private OLE_HOME. The two transcripts (standard output, standard error and
// exit status of each step) must be equal once line ends are "\n" and the repository's path
// is written @ROOT; Windows output must end its lines with "\r\n" (text mode). The
// simulators' logs must record the same events.
//
// A world file holds one step a line ('#' starts a comment):
//   register | unregister         qelma /register, /unregister
//   qelco ARGS...                 qelco with these words
//   pipe FILE qelco ARGS...       the same with FILE on standard input
//   clock SCALE                   QELMA_CLOCK_SCALE for the servers started from here on
#include "tests/wait_until.h"
#include "tests/wine/wine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using e2e::Result;
using e2e::World;

// One side of a world: how it runs a program and how its texts become the shared form.
class Side {
 public:
  virtual ~Side() = default;
  virtual Result Run(const std::string &program, const std::vector<std::string> &args,
                     const std::string &input) = 0;
  virtual std::string Qelco() const = 0;
  virtual std::string Qelma() const = 0;
  virtual void SetEnv(const std::string &assignment) = 0;
  virtual std::string Log() const = 0;
  // The root of the repository and the simulator's path, as this side prints them.
  virtual std::string Root() const = 0;
  virtual std::string QelmaAsPrinted() const = 0;

  // `text` in the form both sides share: "\n" line ends, the simulator's path as @QELMA and
  // the repository's path as @ROOT, the rest of that path with "/".
  std::string Normalise(const std::string &text) const {
    std::string s = wine::UnixLines(text);
    for (size_t at; (at = s.find(QelmaAsPrinted())) != std::string::npos;)
      s.replace(at, QelmaAsPrinted().size(), "@QELMA");
    std::string out;
    const std::string root = Root();
    for (size_t i = 0; i < s.size();) {
      if (s.compare(i, root.size(), root) != 0) {
        out += s[i++];
        continue;
      }
      out += "@ROOT";
      for (i += root.size(); i < s.size() && !strchr(" \t\n\"'", s[i]); i++)
        out += s[i] == '\\' ? '/' : s[i];
    }
    return out;
  }
};

class LinuxSide : public Side {
 public:
  LinuxSide() : world_(false) {}
  Result Run(const std::string &program, const std::vector<std::string> &args,
             const std::string &input) override {
    return world_.Run(program, args, input, World::SourceDir());
  }
  std::string Qelco() const override { return World::QelcoPath(); }
  std::string Qelma() const override { return World::QelmaPath(); }
  void SetEnv(const std::string &assignment) override { world_.SetEnv(assignment); }
  std::string Log() const override { return world_.ReadLog(); }
  std::string Root() const override { return World::SourceDir(); }
  std::string QelmaAsPrinted() const override { return World::QelmaPath(); }

 private:
  World world_;
};

class WineSide : public Side {
 public:
  bool ok() const { return prefix_.ok(); }
  Result Run(const std::string &program, const std::vector<std::string> &args,
             const std::string &input) override {
    return prefix_.RunOwn(program, args, input, World::SourceDir(), &restarts_);
  }
  std::string Qelco() const override { return wine::WindowsProgram("qelco.exe"); }
  std::string Qelma() const override { return wine::WindowsProgram("qelma.exe"); }
  void SetEnv(const std::string &assignment) override { prefix_.SetEnv(assignment); }
  std::string Log() const override { return prefix_.SimulatorLog(); }
  std::string Root() const override { return wine::WindowsPath(World::SourceDir()); }
  std::string QelmaAsPrinted() const override { return wine::WindowsPath(Qelma()); }
  // How many runs Wine failed to start and were run again.
  int restarts() const { return restarts_; }

 private:
  wine::Prefix prefix_;
  int restarts_ = 0;
};

std::vector<std::string> Words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Runs the steps of `world` on `side`; its transcript, in *problems what is wrong on the way
// (an unknown step, a Windows line end without CR), and in *seen what a failure should show
// beside the transcripts: the lines of Wine's own that were dropped, by step.
std::string RunSteps(const std::string &world, Side *side, bool windows, std::string *problems,
                     std::string *seen) {
  side->SetEnv("QELMA_CLOCK_SCALE=0");
  std::istringstream in(e2e::ReadText(world));
  std::string transcript;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    n++;
    const std::string &step = words[0];
    if (step == "clock" && words.size() == 2) {
      side->SetEnv("QELMA_CLOCK_SCALE=" + words[1]);
      continue;
    }
    Result r;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (step == "register" || step == "unregister") {
      r = side->Run(side->Qelma(), {"/" + step}, "");
    } else if (step == "qelco") {
      r = side->Run(side->Qelco(), rest, "");
    } else if (step == "pipe" && words.size() >= 3 && words[2] == "qelco") {
      std::string input = e2e::ReadText(World::SourceDir() + "/" + words[1]);
      r = side->Run(side->Qelco(), std::vector<std::string>(words.begin() + 3, words.end()), input);
    } else {
      *problems += "unknown step '" + line + "'\n";
      continue;
    }
    if (windows) {
      std::string dropped;
      r.err = wine::WithoutWineNoise(r.err, &dropped);
      if (!dropped.empty())
        *seen += "step " + std::to_string(n) + " (" + line + "), status " +
                 std::to_string(r.status) + ", Wine printed: " + dropped;
      if (wine::HasBareLineEnd(r.out) || wine::HasBareLineEnd(r.err))
        *problems += "step " + std::to_string(n) + " (" + line + "): a line end without CR\n";
    }
    transcript += "$ " + line + "\n" + side->Normalise(r.out) + "[stderr]\n" +
                  side->Normalise(r.err) + "[status " + std::to_string(r.status) + "]\n";
  }
  return transcript;
}

// The events a simulator's log records: without time stamps and process ids, and without the
// live view's address, which only the Linux build has.
std::string Events(const Side &side) {
  std::istringstream in(side.Normalise(side.Log()));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; field++) at = line.find(' ', at + 1);
    std::string event = at == std::string::npos ? "" : line.substr(at + 1);
    if (event.compare(0, 11, "start, pid ") == 0) event = "start";
    if (event.compare(0, 8, "view on ") == 0) continue;
    out += event + "\n";
  }
  return out;
}

// Whether a simulator told to quit has finished: its "end" comes after the reply to QUIT, so
// a log read at once may not hold it yet.
bool Settled(const std::string &events) {
  size_t quit = events.rfind("\nquit\n");
  return quit == std::string::npos || events.find("end\n", quit) != std::string::npos;
}

std::vector<std::string> Worlds() {
  std::vector<std::string> names;
  std::istringstream in(QELCO_WINE_WORLDS);
  for (std::string name; std::getline(in, name, ';');)
    if (!name.empty()) names.push_back(name);
  return names;
}

// Wine's lines come out whole and the program's text stays as it was, even where the program's
// last line had not ended when Wine's began.
TEST(WineNoise, IsTakenOutWhereverItBegins) {
  struct Case {
    const char *err, *kept, *dropped;
  } cases[] = {
      {"", "", ""},
      {"Bad train number: 0\n", "Bad train number: 0\n", ""},
      {"wine client error:1bc: sendmsg: Bad file descriptor\n", "",
       "wine client error:1bc: sendmsg: Bad file descriptor\n"},
      {"Missing arg for PANEL - restore, minimize, etc.wine client error:2d8: sendmsg: x\n",
       "Missing arg for PANEL - restore, minimize, etc.", "wine client error:2d8: sendmsg: x\n"},
      {"a\nwine client error:1: y\nb\n", "a\nb\n", "wine client error:1: y\n"},
      {"a\nwine client error:1: no line end", "a\n", "wine client error:1: no line end"},
  };
  for (const Case &c : cases) {
    std::string dropped;
    EXPECT_EQ(wine::WithoutWineNoise(c.err, &dropped), c.kept) << c.err;
    EXPECT_EQ(dropped, c.dropped) << c.err;
  }
}

class WineWorld : public ::testing::TestWithParam<std::string> {};

TEST_P(WineWorld, TranscriptsAndLogsMatchTheLinuxPrograms) {
  const std::string world = World::SourceDir() + "/tests/windows/worlds/" + GetParam() + ".world";
  LinuxSide linux;
  WineSide windows;
  ASSERT_TRUE(windows.ok());
  std::string problems, seen;
  std::string expected = RunSteps(world, &linux, false, &problems, &seen);
  std::string got = RunSteps(world, &windows, true, &problems, &seen);
  if (windows.restarts() > 0)
    seen += std::to_string(windows.restarts()) +
            " run(s) of a program that Wine did not start, run again\n";
  WaitUntil([&] { return Settled(Events(linux)) && Settled(Events(windows)); });
  // A difference shows the transcripts (standard output, standard error and status of every
  // step), and beside them Wine's own lines and both simulators' logs whole.
  std::string context = (seen.empty() ? "" : "Wine's own lines:\n" + seen) +
                        "Windows simulator's log:\n" + wine::UnixLines(windows.Log()) +
                        "Linux simulator's log:\n" + linux.Log();
  EXPECT_EQ(problems, "");
  EXPECT_EQ(got, expected) << context;
  EXPECT_EQ(Events(windows), Events(linux)) << context;
}

INSTANTIATE_TEST_SUITE_P(Worlds, WineWorld, ::testing::ValuesIn(Worlds()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return info.param;
                         });

}  // namespace
