// qelco-test --explore run as a user runs it: against the real qelma, where a sound
// interlocking must give no violation, and against mutants, qelmas with one seeded fault
// each (mutants.txt), where the fault must be found and written as a short scenario that fails
// against the mutant and passes against the real qelma.
#include "platform/files.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A scratch folder, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/explore-test.XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Scratch() {
    if (!path_.empty()) RemoveTree(path_);
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The longest a run may take: the slow full-depth runs need minutes on a loaded machine, and
// this still ends a hung one before the test's own limit does.
const int kRunBoundMs = 540000;

// Runs a program from the source folder (where the layouts' paths are), with its output in
// files of `scratch` and nothing on its standard input.
Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                  const std::string &scratch) {
  std::string out = scratch + "/stdout", err = scratch + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int i = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        chdir(QELCO_SOURCE_DIR) != 0)
      _exit(127);
    std::vector<char *> argv = {const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Result r;
  int status = 0;
  bool ended = WaitChild(pid, &status, kRunBoundMs);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err) + (ended ? "" : "[test: the run did not end and was killed]");
  return r;
}

std::vector<std::string> Scenarios(const std::string &dir) {
  std::vector<std::string> found;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".qel") == 0) found.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  return found;
}

size_t LineCount(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The report with the search's seconds, which vary, as "T".
std::string WithoutSeconds(std::string report) {
  size_t at = report.find(" actions, ");
  if (at != std::string::npos) {
    size_t end = report.find(" s\n", at);
    report.replace(at + 10, end - at - 10, "T");
  }
  return report;
}

std::string Mutant(const std::string &name) {
  return std::string(MUTANTS_DIR) + "/" + name + "/qelco-test";
}

// Every scenario written fails against the mutant, passes against the real qelma, and is at
// most 12 lines long.
void ExpectScenariosShowTheFault(const std::string &mutant, const std::string &dir) {
  std::vector<std::string> written = Scenarios(dir);
  EXPECT_FALSE(written.empty()) << "no scenario in " << dir;
  for (const std::string &path : written) {
    std::string text = ReadText(path);
    EXPECT_LE(LineCount(text), 12u) << path << ":\n" << text;
    Scratch s;
    Result bad = RunProgram(Mutant(mutant), {"-j", "1", path}, s.path());
    EXPECT_EQ(bad.status, 1) << path << " against the mutant:\n" << text << bad.out << bad.err;
    Result good = RunProgram(QELCO_TEST_BIN, {"-j", "1", path}, s.path());
    EXPECT_EQ(good.status, 0) << path << " against qelma:\n" << text << good.out << good.err;
  }
}

// The sound junction: nothing violated, the report in its exact form, the tables written.
TEST(Explore, TheJunctionHasNoViolation) {
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r =
      RunProgram(QELCO_TEST_BIN,
                 {"--explore", "examples/junction.lay", "--depth", "2", "--out", dir}, s.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(WithoutSeconds(r.out),
            "explore examples/junction.lay: 6 routes, 30 ordered pairs (14 conflicting), 3 "
            "signals (0 approach locked)\n"
            "checked every route alone, every ordered pair, a train over each route, a cancel "
            "with a train approaching each route, every switch alone\n"
            "search to depth 2: 123 states, 181 actions, T s\n"
            "partial-order reduction: 40 actions left out, each the other order of two that do "
            "not meet\n"
            "wrote " +
                dir + "/conflicts.txt and " + dir +
                "/report.json\n"
                "51 passed, 0 failed\n");
  EXPECT_TRUE(Scenarios(dir).empty());
  EXPECT_NE(ReadText(dir + "/conflicts.txt").find("12-14 and 12-20: signal 12, track 102"),
            std::string::npos);
  std::string json = ReadText(dir + "/report.json");
  EXPECT_NE(json.find("\"violations\": []"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"name\": \"12-20\", \"signal\": 12, \"exit\": 20, \"sections\": [102, "
                      "201, 202], \"switches\": [\"3R\"], \"conflicts\": [\"12-14\"]}"),
            std::string::npos)
      << json;
}

// The output folder is written as golden files are: a link there is refused, never written
// through, and a FIFO named like an old scenario neither holds the run nor is touched.
TEST(Explore, TheOutputFolderIsNeverWrittenThrough) {
  Scratch s;
  std::string dir = s.path() + "/out", victim = s.path() + "/victim";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::ofstream(victim) << "keep me\n";
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/conflicts.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/old.qel").c_str(), 0600), 0);
  const std::vector<std::string> args = {
      "--explore", "examples/junction.lay", "--depth", "0", "--out", dir};
  Result refused = RunProgram(QELCO_TEST_BIN, args, s.path());
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_EQ(refused.err, "qelco-test: refusing " + dir + "/conflicts.txt: a symbolic link\n");
  EXPECT_EQ(ReadText(victim), "keep me\n");
  ASSERT_EQ(unlink((dir + "/conflicts.txt").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/report.json").c_str()), 0);
  Result again = RunProgram(QELCO_TEST_BIN, args, s.path());
  EXPECT_EQ(again.err, "qelco-test: refusing " + dir + "/report.json: a symbolic link\n");
  EXPECT_EQ(ReadText(victim), "keep me\n");
  struct stat st;
  ASSERT_EQ(lstat((dir + "/old.qel").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// What cannot run says why, with status 2.
TEST(Explore, UsageAndUnreadableLayouts) {
  Scratch s;
  std::ofstream(s.path() + "/bad.lay") << "section 1 100\nswitch 2 at 1 up normal 1 reverse 1\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--explore", "examples/junction.lay", "examples/demo.qel"},
       "qelco-test: --explore takes a layout, not PATH: examples/demo.qel\n"},
      {{"--depth", "2", "examples/demo.qel"}, "qelco-test: --depth needs --explore\n"},
      {{"--explore", "examples/junction.lay", "--depth", "x"},
       "qelco-test: --depth needs a depth from 0 to 100, not 'x'\n"},
      {{"--explore", s.path() + "/none.lay"},
       "qelco-test: " + s.path() + "/none.lay: No such file or directory\n"},
      {{"--explore", s.path() + "/bad.lay"},
       "qelco-test: " + s.path() + "/bad.lay:2: switch numbers are odd, found 2\n"},
  };
  for (const auto &c : cases) {
    Result r = RunProgram(QELCO_TEST_BIN, c.args, s.path());
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// One seeded fault, found by the checks before any search: a signal that clears with a
// section of its route occupied.
TEST(Explore, FindsASignalThatClearsOverAnOccupiedSection) {
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r =
      RunProgram(Mutant("clears-over-occupied"),
                 {"--explore", "examples/junction.lay", "--depth", "0", "--out", dir}, s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL signal-over-occupied: signal 12 does not show CALL-ON with track 102 "
                       "of route 12-14 occupied\n  " +
                       dir + "/signal-over-occupied-102-in-12-14.qel:5\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadText(dir + "/signal-over-occupied-102-in-12-14.qel"),
            "; explore: signal-over-occupied: signal 12 does not show CALL-ON with track 102 of "
            "route 12-14 occupied\n"
            "LOAD examples/junction.lay\n"
            "ROUTE 12 14\n"
            "OCCUPY 102\n"
            "VERIFY !12HR\n");
  std::string json = ReadText(dir + "/report.json");
  EXPECT_NE(json.find("{\"rule\": \"signal-over-occupied\""), std::string::npos) << json;
  Result bad = RunProgram(Mutant("clears-over-occupied"),
                          {dir + "/signal-over-occupied-102-in-12-14.qel"}, s.path());
  EXPECT_EQ(bad.status, 1) << bad.out;
  Result good =
      RunProgram(QELCO_TEST_BIN, {dir + "/signal-over-occupied-102-in-12-14.qel"}, s.path());
  EXPECT_EQ(good.status, 0) << good.out;
}

std::string Figure(const std::string &json, const std::string &name) {
  size_t at = json.find("\"" + name + "\": ");
  if (at == std::string::npos) return "";
  size_t begin = at + name.size() + 4;
  return json.substr(begin, json.find_first_of(",\n", begin) - begin);
}

// Faults that only three routes show, found by the checks of a third route beside two set
// (--depth 0: no search): a flank point two routes lock taken as free by a third that needs
// it the other way, and a cancel that takes the locks of the routes set after it on the
// points it shares. Neither shows with two routes alone, and each scenario sets three.
TEST(Explore, ThirdRoutesFindWhatPairsDoNot) {
  const struct {
    const char *mutant, *scenario, *text;
  } cases[] = {
      {"flank-free-under-two-locks", "conflict-15-8-17-2-then-35-36",
       "; explore: conflict-refused: route 35-36 is set while routes 15-8 and 17-2 are set; it "
       "conflicts with 15-8 (switch 1) (it was carried out)\n"
       "LOAD tests/explore/layouts/siding_flank.lay\n"
       "ROUTE 15 8\n"
       "WAIT 3050\n"
       "ROUTE 17 2\n"
       "ROUTE 35 36   ; refused\n"
       "VERIFY 1RWK !32RR !36ESR\n"},
      {"cancel-drops-later-locks", "cancel-15-8-of-15-8-17-2-39-40",
       "; explore: cancel-keeps-other: cancelling signal 15 takes something of routes 17-2 and "
       "39-40, set beside route 15-8 and conflicting with neither\n"
       "LOAD tests/explore/layouts/siding_flank.lay\n"
       "ROUTE 15 8\n"
       "WAIT 3050\n"
       "ROUTE 17 2\n"
       "ROUTE 39 40\n"
       "CANCEL 15\n"
       "VERIFY 1LK\n"},
  };
  for (const auto &c : cases) {
    Scratch s;
    std::string dir = s.path() + "/out";
    Result r = RunProgram(
        Mutant(c.mutant),
        {"--explore", "tests/explore/layouts/siding_flank.lay", "--depth", "0", "--out", dir},
        s.path());
    EXPECT_EQ(r.status, 1) << c.mutant << r.out << r.err;
    EXPECT_EQ(r.err, "") << c.mutant;
    EXPECT_EQ(ReadText(dir + "/" + c.scenario + ".qel"), c.text) << c.mutant << r.out;
    for (const std::string &path : Scenarios(dir)) {
      // Its name names its routes, each as signal-exit.
      std::string name = path.substr(dir.size() + 1);
      std::vector<std::string> numbers;
      for (size_t at = 0; at < name.size();) {
        size_t end = std::min(name.find_first_of("-.", at), name.size());
        if (end > at && isdigit((unsigned char)name[at]))
          numbers.push_back(name.substr(at, end - at));
        at = end + 1;
      }
      std::set<std::string> routes;
      for (size_t i = 0; i + 1 < numbers.size(); i += 2)
        routes.insert(numbers[i] + "-" + numbers[i + 1]);
      EXPECT_EQ(routes.size(), 3u) << c.mutant << ": not a scenario of three routes: " << name;
    }
    ExpectScenariosShowTheFault(c.mutant, dir);
  }
  // The sound layout: every third route beside each of the 20 ordered pairs that do not
  // conflict (of 30), and nothing violated.
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r = RunProgram(
      QELCO_TEST_BIN,
      {"--explore", "tests/explore/layouts/siding_flank.lay", "--depth", "0", "--out", dir},
      s.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Scenarios(dir).empty());
  EXPECT_EQ(Figure(ReadText(dir + "/report.json"), "triples"), "80");
}

// A fault that brings the interlocking down when one of two routes locking the same points is
// cancelled. The checks of pairs run on the model in a child of the worker: the child goes
// down, the check runs again on the simulator, which goes down at the same line, and that is
// what is reported, with nothing said to be the explorer's fault.
TEST(Explore, AModelThatGoesDownInAPairCheckIsCheckedOnTheSimulator) {
  Scratch s;
  std::string dir = s.path() + "/out";
  const std::string mutant = "cancel-beside-another-takes-down";
  Result r = RunProgram(
      Mutant(mutant),
      {"--explore", "tests/explore/layouts/siding_flank.lay", "--depth", "0", "--out", dir},
      s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("FAIL simulator-lost: the simulator stops answering at 'CANCEL 17'\n  " +
                       dir + "/simulator-lost-cancel-17.qel:7\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Figure(ReadText(dir + "/report.json"), "not_reproduced"), "0");
  ExpectScenariosShowTheFault(mutant, dir);
}

// A seeded fault of a diamond, found by the checks of crossings: a signal that clears with
// the track crossing its route occupied.
TEST(Explore, FindsASignalThatClearsOverAnOccupiedDiamond) {
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r = RunProgram(
      Mutant("clears-over-occupied-crossing"),
      {"--explore", "tests/explore/layouts/diamond.lay", "--depth", "0", "--out", dir}, s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("checked the overlaps, flank points, crossings and timed releases of 3 "
                       "routes\nFAIL crossing-stop: signal 4 does not show STOP over route 4-6 "
                       "with track 12, which crosses its track 2, occupied\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadText(dir + "/crossing-stop-12-in-4-6.qel"),
            "; explore: crossing-stop: signal 4 does not show STOP over route 4-6 with track 12, "
            "which crosses its track 2, occupied\n"
            "LOAD tests/explore/layouts/diamond.lay\n"
            "ROUTE 4 6\n"
            "OCCUPY 12\n"
            "VERIFY !4HR\n");
  ExpectScenariosShowTheFault("clears-over-occupied-crossing", dir);
}

// Faults that the checks of each route alone do not reach: each needs a train inside its
// route, or a failure in a state only the search comes to (a lamp out across a cancel, points
// thrown once their route is gone), or a fleeted route with an overlap whose train stands at
// its exit. The search finds each at the default depth, and each scenario written fails
// against the mutant and passes against the real qelma.
TEST(Explore, TheSearchFindsFaultsBehindTrainsAndUnderFailures) {
  const std::string junction = "examples/junction.lay";
  const struct {
    const char *mutant;
    std::string layout;
    std::vector<std::string> found;
  } cases[] = {
      {"released-out-of-order",
       junction,
       {"FAIL released-in-order: track 103 of route 12-14 is released while track 102 before "
        "it is locked\n"}},
      {"failed-track-released-behind-train",
       junction,
       {"FAIL released-under-train: track 102 is released with a train on it\n"}},
      {"lamp-repaired-by-release",
       junction,
       {"FAIL failed-lamp: signal 12 shows the aspect of its yellow lamp, which has failed\n",
        "FAIL lamp-not-proved: signal 12 shows a proceed aspect with a lamp out at signal 16 "
        "ahead\n"}},
      {"thrown-points-detected-again",
       junction,
       {"FAIL lost-detection: switch 3 is detected after it has lost detection\n"}},
      {"lamp-failure-ends-fleeting",
       junction,
       {"FAIL failure-keeps-locks: 'FAIL LAMP 12' changes 12FLR: a failure changes only what "
        "shows it, and the routes keep their locks\n"}},
      {"lamp-out-cancel-releases",
       "examples/approach.lay",
       {"FAIL approach-locking: signal 12's route is released by a cancel with a train "
        "approaching\n"}},
      {"fleeted-route-timed-out",
       "tests/explore/layouts/overlap_junction.lay",
       {"FAIL fleet: fleeted route 12-14 releases its overlap beyond exit 14\n"}},
  };
  for (const auto &c : cases) {
    Scratch s;
    std::string dir = s.path() + "/out";
    Result checks = RunProgram(Mutant(c.mutant),
                               {"--explore", c.layout, "--depth", "0", "--out", dir}, s.path());
    Result r = RunProgram(Mutant(c.mutant), {"--explore", c.layout, "--out", dir}, s.path());
    EXPECT_EQ(r.status, 1) << c.mutant << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << c.mutant;
    for (const std::string &line : c.found) {
      EXPECT_EQ(checks.out.find(line), std::string::npos) << c.mutant << ": " << line;
      EXPECT_NE(r.out.find(line), std::string::npos) << c.mutant << ": " << line << r.out;
    }
    ExpectScenariosShowTheFault(c.mutant, dir);
  }
}

// --failures 0 makes no failure: a fault that only a failure shows goes unseen.
TEST(Explore, NoFailuresAreMadeWithFailuresZero) {
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r =
      RunProgram(Mutant("lamp-failure-ends-fleeting"),
                 {"--explore", "examples/junction.lay", "--failures", "0", "--out", dir}, s.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAIL "), std::string::npos) << r.out;
  EXPECT_TRUE(Scenarios(dir).empty());
}

// The names of the scenarios a report lists, sorted.
std::vector<std::string> ReportedFiles(const std::string &json) {
  std::vector<std::string> names;
  for (size_t at = json.find("\"file\": \""); at != std::string::npos;
       at = json.find("\"file\": \"", at + 1)) {
    size_t begin = at + 9, end = json.find('"', begin);
    std::string path = json.substr(begin, end - begin);
    names.push_back(path.substr(path.rfind('/') + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Shards of one exploration, joined, report what one run reports: every check once, each
// violation once with its shortest scenario; a merge of reports that do not belong together
// is refused.
TEST(Explore, ShardsJoinedReportWhatOneRunDoes) {
  Scratch s;
  const std::string mutant = Mutant("exit-skips-recheck");
  Result whole = RunProgram(
      mutant, {"--explore", "examples/junction.lay", "--out", s.path() + "/all"}, s.path());
  ASSERT_EQ(whole.status, 1) << whole.out << whole.err;
  std::vector<std::string> reports;
  for (int i = 0; i < 3; i++) {
    std::string out = s.path() + "/shard" + std::to_string(i);
    Result r = RunProgram(
        mutant,
        {"--explore", "examples/junction.lay", "--shard", std::to_string(i) + "/3", "--out", out},
        s.path());
    EXPECT_LE(r.status, 1) << r.out << r.err;
    EXPECT_NE(ReadText(out + "/report.json").find("\"shard\": \"" + std::to_string(i) + "/3\""),
              std::string::npos);
    reports.push_back(out + "/report.json");
  }
  std::vector<std::string> args = {"--merge-explore"};
  args.insert(args.end(), reports.begin(), reports.end());
  args.insert(args.end(), {"-o", s.path() + "/merged.json"});
  Result merged = RunProgram(QELCO_TEST_BIN, args, s.path());
  EXPECT_EQ(merged.status, 1) << merged.out << merged.err;
  std::string one = ReadText(s.path() + "/all/report.json");
  std::string joined = ReadText(s.path() + "/merged.json");
  EXPECT_EQ(ReportedFiles(joined), ReportedFiles(one)) << joined;
  // A state two shards reach is one state, as are those before the split, which every shard
  // searches.
  for (const char *figure : {"checks", "failed", "pairs", "depth", "states"})
    EXPECT_EQ(Figure(joined, figure), Figure(one, figure)) << figure;
  long summed = 0;
  for (const std::string &r : reports) summed += atol(Figure(ReadText(r), "states").c_str());
  EXPECT_GT(summed, atol(Figure(one, "states").c_str())) << "the shards' parts do not meet";
  EXPECT_NE(merged.out.find("merged 3 of 3 shards of examples/junction.lay: "), std::string::npos)
      << merged.out;

  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--merge-explore", reports[0], reports[0], "-o", s.path() + "/m.json"},
       "qelco-test: " + reports[0] + ": shard 0/3 twice\n"},
      {{"--merge-explore", reports[0], s.path() + "/all/report.json", "-o", s.path() + "/m.json"},
       "qelco-test: " + s.path() + "/all/report.json is a report of another exploration than " +
           reports[0] + "\n"},
      {{"--merge-explore", reports[0]},
       "qelco-test: --merge-explore needs -o OUT, the file to "
       "write\n"},
  };
  for (const auto &c : refused) {
    Result r = RunProgram(QELCO_TEST_BIN, c.args, s.path());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  // The states of a shard gone from beside its report: its count cannot be made.
  std::string keys = s.path() + "/shard2/states.keys";
  ASSERT_EQ(rename(keys.c_str(), (keys + ".gone").c_str()), 0);
  Result unkeyed = RunProgram(QELCO_TEST_BIN, args, s.path());
  EXPECT_EQ(unkeyed.status, 2) << unkeyed.out;
  EXPECT_EQ(unkeyed.err,
            "qelco-test: cannot read " + keys + ", the states of the report " + reports[2] + "\n");
  ASSERT_EQ(rename((keys + ".gone").c_str(), keys.c_str()), 0);
  // A shard missing is said, and the merge does not pass.
  Result part =
      RunProgram(QELCO_TEST_BIN,
                 {"--merge-explore", reports[1], reports[2], "-o", s.path() + "/m.json"}, s.path());
  EXPECT_EQ(part.status, 2);
  EXPECT_EQ(part.err, "qelco-test: 1 of 3 shards' reports are missing\n");
}

// A report as one run and a merge both write it: the lines only a shard's report holds, or
// only a merge's, left out, and the times blanked.
std::string CommonLines(const std::string &json) {
  static const char *const kOwn[] = {"shard", "shared_checks", "shared_failed", "state_keys",
                                     "shards"};
  static const char *const kTimes[] = {"seconds", "search_seconds"};
  std::istringstream in(json);
  std::string out, line;
  while (std::getline(in, line)) {
    auto is = [&line](const char *key) {
      return line.rfind("  \"" + std::string(key) + "\": ", 0) == 0;
    };
    if (std::any_of(std::begin(kOwn), std::end(kOwn), is)) continue;
    for (const char *key : kTimes)
      if (is(key)) line = key;
    out += line + "\n";
  }
  return out;
}

// The merge of one shard's report is that report, line for line, as scripts that read a
// report a line at a time expect: routes or none, violations or none, and names with quotes,
// backslashes and letters beyond ASCII.
TEST(Explore, MergedReportIsLaidOutAsOneRunsIs) {
  Scratch s;
  const std::string odd = s.path() + "/qu\"o\\te_\xc3\xa9.lay";
  {
    std::ofstream(odd) << ReadText(std::string(QELCO_SOURCE_DIR) + "/examples/junction.lay");
    std::ofstream(s.path() + "/plain.lay") << "section 1 100\nsection 2 100\nlink 1 2\n";
  }
  const struct {
    std::string program, layout, depth;
    int status;  // 1: violations found
  } kCases[] = {
      {Mutant("exit-skips-recheck"), "examples/junction.lay", "4", 1},
      {QELCO_TEST_BIN, "examples/station.lay", "1", 0},
      {Mutant("exit-skips-recheck"), odd, "4", 1},
      {QELCO_TEST_BIN, s.path() + "/plain.lay", "2", 0},
  };
  int n = 0;
  for (const auto &c : kCases) {
    std::string out = s.path() + "/run" + std::to_string(n++);
    Result run = RunProgram(
        c.program, {"--explore", c.layout, "--depth", c.depth, "--shard", "0/1", "--out", out},
        s.path());
    ASSERT_EQ(run.status, c.status) << c.layout << run.out << run.err;
    Result merged =
        RunProgram(QELCO_TEST_BIN,
                   {"--merge-explore", out + "/report.json", "-o", out + "/merged.json"}, s.path());
    EXPECT_EQ(merged.status, run.status) << c.layout << merged.out << merged.err;
    std::string one = ReadText(out + "/report.json");
    EXPECT_EQ(CommonLines(ReadText(out + "/merged.json")), CommonLines(one)) << c.layout;
  }
}

// The checks of pairs, each trying every third route beside it, are dealt out among shards by
// what they cost: four shards each try close to a quarter of the third routes one run tries,
// and their merge counts every one once.
TEST(Explore, ShardsShareTheThirdRoutesEvenly) {
  for (const char *layout :
       {"tests/explore/layouts/loop_chain.lay", "tests/explore/layouts/ladder3.lay"}) {
    Scratch s;
    Result whole =
        RunProgram(QELCO_TEST_BIN,
                   {"--explore", layout, "--depth", "0", "--out", s.path() + "/all"}, s.path());
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    long all = atol(Figure(ReadText(s.path() + "/all/report.json"), "triples").c_str());
    ASSERT_GT(all, 0) << layout;
    std::vector<std::string> args = {"--merge-explore"};
    for (int i = 0; i < 4; i++) {
      std::string out = s.path() + "/shard" + std::to_string(i);
      Result r = RunProgram(
          QELCO_TEST_BIN,
          {"--explore", layout, "--depth", "0", "--shard", std::to_string(i) + "/4", "--out", out},
          s.path());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      long part = atol(Figure(ReadText(out + "/report.json"), "triples").c_str());
      EXPECT_NEAR(part, all / 4.0, all / 80.0) << layout << " shard " << i;
      args.push_back(out + "/report.json");
    }
    args.insert(args.end(), {"-o", s.path() + "/merged.json"});
    ASSERT_EQ(RunProgram(QELCO_TEST_BIN, args, s.path()).status, 0);
    EXPECT_EQ(Figure(ReadText(s.path() + "/merged.json"), "triples"), std::to_string(all));
  }
}

// The search runs on the model inside qelco-test; what it finds there is reported only when
// the simulator shows it too. Here the model presses a lit exit without asking again, the
// sound qelma beside it does not: nothing is reported, and the run says why it checked nothing.
TEST(Explore, WhatTheSimulatorDoesNotShowIsNotReported) {
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r =
      RunProgram(MODEL_ONLY_BIN, {"--explore", "examples/junction.lay", "--out", dir}, s.path());
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("qelco-test: the simulator does not show what its model in qelco-test did "
                       "(search with --on-simulator): 'EXIT 18' is carried out where the rules "
                       "refuse it (route 16-18 cannot be set: track 104 is in a set route)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("51 passed, 0 failed\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Scenarios(dir).empty());
  EXPECT_NE(ReadText(dir + "/report.json").find("\"violations\": []"), std::string::npos);
  // On the simulator itself the same search finds nothing either, and says nothing.
  Result on =
      RunProgram(MODEL_ONLY_BIN,
                 {"--explore", "examples/junction.lay", "--on-simulator", "--out", dir}, s.path());
  EXPECT_EQ(on.status, 0) << on.out << on.err;
  EXPECT_EQ(on.err, "");
}

// Ctrl-C while it explores ends its workers and their simulators, removes their homes, and
// ends the run by the same signal.
// The processes started with `variable` in their environment.
std::vector<pid_t> ProcessesWith(const std::string &variable) {
  std::vector<pid_t> found;
  DIR *d = opendir("/proc");
  if (!d) return found;
  while (dirent *e = readdir(d)) {
    long pid = atol(e->d_name);
    if (pid <= 0) continue;
    std::string env = ReadText("/proc/" + std::string(e->d_name) + "/environ");
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (env.compare(at, end - at, variable) == 0) found.push_back((pid_t)pid);
      at = end + 1;
    }
  }
  closedir(d);
  return found;
}

// Each process by its id, its parent's and its command line, for a failure message.
std::string Described(const std::vector<pid_t> &pids) {
  std::string out = std::to_string(pids.size()) + " processes";
  for (pid_t pid : pids) {
    std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::string cmd = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : cmd) c = c == '\0' ? ' ' : c;
    out += "\n  " + stat.substr(0, 60) + ": " + cmd;
  }
  return out;
}

// An exploration with two workers, started in `tmp` (its TMPDIR) and under way: both homes
// made and the output folder there.
pid_t StartExploring(const Scratch &s, const std::string &tmp,
                     const std::string &report = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || out < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0 ||
        chdir(QELCO_SOURCE_DIR) != 0)
      _exit(127);
    setenv("TMPDIR", tmp.c_str(), 1);
    execl(QELCO_TEST_BIN, QELCO_TEST_BIN, "--explore", "tests/explore/layouts/loop_chain.lay", "-j",
          "2", "--out", (s.path() + "/out").c_str(), (char *)nullptr);
    _exit(127);
  }
  EXPECT_TRUE(WaitUntil([&] {
    int homes = 0;
    if (DIR *d = opendir(tmp.c_str())) {
      while (dirent *e = readdir(d)) homes += e->d_name[0] != '.';
      closedir(d);
    }
    return homes == 2 && access((s.path() + "/out").c_str(), F_OK) == 0;
  })) << "the run never had both workers' homes and its output folder";
  return pid;
}

std::vector<std::string> Left(const std::string &tmp) {
  std::vector<std::string> left;
  if (DIR *d = opendir(tmp.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') left.push_back(e->d_name);
    closedir(d);
  }
  return left;
}

TEST(Explore, AnInterruptLeavesNothingBehind) {
  Scratch s;
  std::string tmp = s.path() + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  pid_t pid = StartExploring(s, tmp, s.path() + "/report");
  kill(pid, SIGINT);
  int status = 0;
  EXPECT_TRUE(WaitChild(pid, &status)) << "the run did not end on SIGINT";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  std::vector<std::string> left = Left(tmp);
  EXPECT_TRUE(left.empty()) << left.size() << " left, such as " << (left.empty() ? "" : left[0]);
  // It ends with the report of what it checked so far, written and printed.
  std::string report = ReadText(s.path() + "/report");
  EXPECT_NE(report.find("interrupted: "), std::string::npos) << report;
  EXPECT_NE(report.find("wrote " + s.path() + "/out/conflicts.txt and " + s.path() +
                        "/out/report.json\n"),
            std::string::npos)
      << report;
  EXPECT_NE(ReadText(s.path() + "/out/report.json").find("\"violations\": []"), std::string::npos);
}

// Killed outright (a CI job's timeout, the OOM killer), the run's workers, their simulators
// and their homes end with it.
TEST(Explore, AKilledRunTakesItsWorkersSimulatorsAndHomesWithIt) {
  Scratch s;
  std::string tmp = s.path() + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  pid_t pid = StartExploring(s, tmp);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesWith("TMPDIR=" + tmp).size() >= 3; }))
      << "no workers seen";
  kill(pid, SIGKILL);
  int status = 0;
  EXPECT_TRUE(WaitChild(pid, &status));
  EXPECT_TRUE(WaitUntil([&] { return ProcessesWith("TMPDIR=" + tmp).empty(); }))
      << Described(ProcessesWith("TMPDIR=" + tmp)) << " of the run still there";
  EXPECT_TRUE(WaitUntil([&] { return Left(tmp).empty(); })) << Left(tmp).size() << " homes left";
}

// Layouts of every shape give no false alarm at the full depth.
class SlowSound : public testing::TestWithParam<const char *> {};

TEST_P(SlowSound, NoViolation) {
  Scratch s;
  Result r =
      RunProgram(QELCO_TEST_BIN, {"--explore", GetParam(), "--out", s.path() + "/out"}, s.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Scenarios(s.path() + "/out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SlowSound,
    testing::Values(
        "examples/junction.lay", "examples/approach.lay", "tests/explore/layouts/head_on.lay",
        "tests/explore/layouts/passing_loop.lay", "tests/explore/layouts/loop_chain.lay",
        "tests/explore/layouts/shared_switch.lay", "examples/station.lay",
        "tests/explore/layouts/overlap_junction.lay", "tests/explore/layouts/crossover.lay",
        "tests/explore/layouts/diamond.lay", "tests/explore/layouts/terminus.lay",
        "tests/explore/layouts/ladder_flank.lay", "tests/explore/layouts/bay_terminus.lay",
        "tests/explore/layouts/ladder3.lay", "tests/explore/layouts/long_line.lay",
        "tests/explore/layouts/shared_points.lay", "tests/explore/layouts/overlap_flank.lay",
        "tests/explore/layouts/flat_diamond.lay", "tests/explore/layouts/train_behind.lay",
        "tests/explore/layouts/overlap_line.lay", "tests/explore/layouts/terminus_throat.lay",
        "tests/explore/layouts/crossover_ladder.lay", "tests/explore/layouts/double_junction.lay"));

// A second train run onto a section in the very clock step in which the train ahead clears
// it, and a route fleeted only after its train had begun to release it (so released on behind
// that train), are no violation: deep enough for both to happen.
TEST(Explore, ATrainCloseBehindAndALateFleetAreNoViolation) {
  Scratch s;
  Result r = RunProgram(QELCO_TEST_BIN,
                        {"--explore", "tests/explore/layouts/train_behind.lay", "--depth", "12",
                         "--out", s.path() + "/out"},
                        s.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Scenarios(s.path() + "/out").empty());
}

// Layouts of other shapes searched deeper than the default: trains meet, routes are fleeted
// late, points are shared; nothing is violated.
struct DeepCase {
  const char *layout, *depth;
};

class SlowSoundDeeper : public testing::TestWithParam<DeepCase> {};

TEST_P(SlowSoundDeeper, NoViolation) {
  Scratch s;
  Result r = RunProgram(QELCO_TEST_BIN,
                        {"--explore", GetParam().layout, "--depth", GetParam().depth, "-j", "2",
                         "--out", s.path() + "/out"},
                        s.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Scenarios(s.path() + "/out").empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SlowSoundDeeper,
                         testing::Values(DeepCase{"tests/explore/layouts/shared_points.lay", "8"},
                                         DeepCase{"tests/explore/layouts/bay_terminus.lay", "6"},
                                         DeepCase{"tests/explore/layouts/flat_diamond.lay", "6"},
                                         DeepCase{"tests/explore/layouts/overlap_flank.lay", "6"},
                                         DeepCase{"tests/explore/layouts/long_line.lay", "6"},
                                         DeepCase{"tests/explore/layouts/ladder3.lay", "5"},
                                         DeepCase{"tests/explore/layouts/terminus_throat.lay", "8"},
                                         DeepCase{"tests/explore/layouts/overlap_line.lay", "6"},
                                         DeepCase{"tests/explore/layouts/crossover_ladder.lay",
                                                  "6"}));

// Every mutant is found on its layout, and each scenario written shows its fault.
struct MutantCase {
  std::string name, layout;
};

std::vector<MutantCase> Mutants() {
  std::vector<MutantCase> out;
  std::ifstream f(MUTANTS_FILE);
  for (std::string line; std::getline(f, line);) {
    if (line.compare(0, 7, "mutant ") == 0) out.push_back({line.substr(7), ""});
    if (line.compare(0, 7, "layout ") == 0 && !out.empty()) out.back().layout = line.substr(7);
  }
  return out;
}

class SlowMutant : public testing::TestWithParam<MutantCase> {};

TEST_P(SlowMutant, IsFoundWithAShortFailingScenario) {
  Scratch s;
  std::string dir = s.path() + "/out";
  Result r =
      RunProgram(Mutant(GetParam().name), {"--explore", GetParam().layout, "--out", dir}, s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "") << "the model found what the mutant does not show";
  ExpectScenariosShowTheFault(GetParam().name, dir);
}

// A test's name made of `text`: what is not a letter or digit becomes '_'.
std::string TestName(const std::string &text) {
  std::string n;
  for (char c : text) n += isalnum((unsigned char)c) ? c : '_';
  return n;
}

// A layout's file name without its folder and its ".lay".
std::string LayoutName(const std::string &path) {
  std::string base = path.substr(path.rfind('/') + 1);
  return base.substr(0, base.rfind(".lay"));
}

INSTANTIATE_TEST_SUITE_P(Mutants, SlowMutant, testing::ValuesIn(Mutants()),
                         [](const testing::TestParamInfo<MutantCase> &info) {
                           return TestName(info.param.name);
                         });

// The faults of mutants.txt found on layouts of other shapes than their own: a terminus with
// a bay, a ladder of three crossovers, a long line of blocks, routes sharing points, overlaps
// with flank points, a branch over a diamond, a double-track junction worked both ways.
std::vector<MutantCase> Elsewhere() {
  const char *dir = "tests/explore/layouts/";
  const struct {
    const char *mutant, *layout;
  } cases[] = {
      {"approach-own-section-only", "bay_terminus"},
      {"approach-own-section-only", "long_line"},
      {"call-on-not-approach-locked", "bay_terminus"},
      {"call-on-not-approach-locked", "ladder3"},
      {"call-on-not-approach-locked", "long_line"},
      {"call-on-not-approach-locked", "overlap_flank"},
      {"call-on-not-approach-locked", "shared_points"},
      {"call-on-not-approach-locked", "flat_diamond"},
      {"normal-all-moves-locked", "bay_terminus"},
      {"normal-all-moves-locked", "flat_diamond"},
      {"normal-all-moves-locked", "ladder3"},
      {"normal-all-moves-locked", "overlap_flank"},
      {"normal-all-moves-locked", "shared_points"},
      {"fleet-holds-first-section-only", "bay_terminus"},
      {"fleet-holds-first-section-only", "ladder3"},
      {"fleet-holds-first-section-only", "shared_points"},
      {"fleet-holds-first-section-only", "long_line"},
      {"fleet-holds-first-section-only", "flat_diamond"},
      {"fleet-holds-first-section-only", "overlap_flank"},
      {"fleet-holds-first-section-only", "double_junction"},
      {"fleet-released-behind", "long_line"},
      {"fleet-released-behind", "flat_diamond"},
      {"fleet-released-behind", "overlap_flank"},
      {"fleet-released-behind", "train_behind"},
      {"released-under-train", "train_behind"},
      {"released-out-of-order", "long_line"},
      {"released-out-of-order", "bay_terminus"},
      {"flank-not-locked", "ladder3"},
      {"flank-not-locked", "shared_points"},
      {"flank-not-locked", "overlap_flank"},
      {"clear-after-detection-lost", "ladder3"},
      {"clear-after-detection-lost", "overlap_flank"},
      {"clear-after-detection-lost", "shared_points"},
      {"unlocked-when-passed", "bay_terminus"},
      {"unlocked-when-passed", "ladder3"},
      {"unlocked-when-passed", "overlap_flank"},
      {"unlocked-when-passed", "double_junction"},
      {"flank-released-with-first-section", "ladder3"},
      {"flank-released-with-first-section", "overlap_flank"},
      {"shared-lock-dropped", "shared_points"},
      {"shared-lock-dropped", "ladder3"},
      {"overlap-timed-out-early", "overlap_flank"},
      {"overlap-timed-out-early", "flat_diamond"},
      {"crossing-route-ignored", "flat_diamond"},
      {"section-conflict-missed", "shared_points"},
      {"section-conflict-missed", "bay_terminus"},
      {"exit-release-ignored", "bay_terminus"},
      {"switch-not-locked", "ladder3"},
      {"released-out-of-order", "overlap_line"},
      {"released-out-of-order", "crossover_ladder"},
      {"released-out-of-order", "terminus_throat"},
      {"failed-track-released-behind-train", "terminus_throat"},
      {"failed-track-released-behind-train", "crossover_ladder"},
      {"lamp-repaired-by-release", "overlap_line"},
      {"lamp-repaired-by-release", "crossover_ladder"},
      {"thrown-points-detected-again", "terminus_throat"},
      {"thrown-points-detected-again", "crossover_ladder"},
      {"lamp-failure-ends-fleeting", "overlap_line"},
      {"fleeted-route-timed-out", "overlap_line"},
      {"fleeted-overlap-released-on-run-on", "overlap_line"},
      {"clear-after-detection-lost", "crossover_ladder"},
      {"lamp-failure-not-proved", "overlap_line"},
      {"approach-own-section-only", "double_junction"},
      {"call-on-not-approach-locked", "double_junction"},
      {"approach-locking-up-only", "double_junction"},
      {"normal-all-moves-locked", "double_junction"},
      {"released-out-of-order", "double_junction"},
      {"crossing-occupied-ignored", "double_junction"},
  };
  std::vector<MutantCase> out;
  for (const auto &c : cases) out.push_back({c.mutant, dir + std::string(c.layout) + ".lay"});
  return out;
}

// The mutant's name and its layout's, as a test's name.
std::string OnLayoutName(const testing::TestParamInfo<MutantCase> &info) {
  return TestName(info.param.name + "_on_" + LayoutName(info.param.layout));
}

INSTANTIATE_TEST_SUITE_P(OtherShapes, SlowMutant, testing::ValuesIn(Elsewhere()), OnLayoutName);

// Layouts drafted from a plan, each with one drafting mistake, held against the plan's control
// table: the mistake is found, and every scenario written fails on the layout as drafted and
// passes once the layout is corrected.
struct Drafted {
  const char *name, *layout, *table;
  std::vector<std::pair<std::string, std::string>> edits;  // the mistake, as text replaced
  std::string rule;                                        // the finding it must give
  const char *depth = "6";                                 // how deep the search goes
};

std::string Edited(std::string text,
                   const std::vector<std::pair<std::string, std::string>> &edits) {
  for (const auto &e : edits) {
    size_t at = text.find(e.first);
    EXPECT_NE(at, std::string::npos) << e.first;
    if (at != std::string::npos) text.replace(at, e.first.size(), e.second);
  }
  return text;
}

const Drafted kDrafted[] = {
    {"junction-legs-and-routes-swapped",
     "examples/junction.lay",
     "tests/explore/tables/junction.csv",
     {{"normal 103 reverse 201", "normal 201 reverse 103"},
      {"route 12 14 via 102 103 switches 3N", "route 12 14 via 102 103 switches 3R"},
      {"route 12 20 via 102 201 202 switches 3R", "route 12 20 via 102 201 202 switches 3N"}},
     "table-points"},
    {"approach-route-missing",
     "examples/approach.lay",
     "examples/approach.csv",
     {{"route 16 24 via 104 switches 5N", ""}},
     "table-route-missing"},
    {"approach-approach-short",
     "examples/approach.lay",
     "examples/approach.csv",
     {{"approach 12 via 100 release 60", "approach 12 release 60"}},
     "table-approach"},
    {"terminus-approach-short",
     "tests/explore/tables/terminus.lay",
     "tests/explore/tables/terminus.csv",
     {{"approach 10 via 100 release 30", "approach 10 release 30"}},
     "table-approach"},
    {"terminus-legs-and-routes-swapped",
     "tests/explore/tables/terminus.lay",
     "tests/explore/tables/terminus.csv",
     {{"normal 103 reverse 104", "normal 104 reverse 103"},
      {"route 10 20 via 103 switches 1N", "route 10 20 via 103 switches 1R"},
      {"route 10 22 via 104 switches 1R", "route 10 22 via 104 switches 1N"},
      {"route 14 24 via 101 switches 1N", "route 14 24 via 101 switches 1R"},
      {"route 16 24 via 101 switches 1R", "route 16 24 via 101 switches 1N"},
      {"route 14 26 via 101 100 switches 1N", "route 14 26 via 101 100 switches 1R"}},
     "table-points"},
    {"terminus-extra-route",
     "tests/explore/tables/terminus.lay",
     "tests/explore/tables/terminus.csv",
     {{"route 16 24 via 101 switches 1R",
       "route 16 24 via 101 switches 1R\nroute 16 26 via 101 100 switches 1R"}},
     "table-route-extra"},
    {"terminus-wrong-release",
     "tests/explore/tables/terminus.lay",
     "tests/explore/tables/terminus.csv",
     {{"via 100 release 30", "via 100 release 60"}},
     "table-release"},
    {"terminus-route-missing",
     "tests/explore/tables/terminus.lay",
     "tests/explore/tables/terminus.csv",
     {{"route 16 24 via 101 switches 1R", ""}},
     "table-route-missing"},
    {"ladder-approach-short",
     "tests/explore/tables/ladder.lay",
     "tests/explore/tables/ladder.csv",
     {{"approach 44 via 11 release 15", "approach 44 release 15"}},
     "table-approach"},
    {"ladder-extra-route-through-a-signal",
     "tests/explore/tables/ladder.lay",
     "tests/explore/tables/ladder.csv",
     {{"route 46 52 via 23 switches 7N",
       "route 46 52 via 23 switches 7N\nroute 40 52 via 11 30 22 23 switches 1R 3R 7N"}},
     "table-route-extra"},
    {"ladder-release-zero",
     "tests/explore/tables/ladder.lay",
     "tests/explore/tables/ladder.csv",
     {{"approach 40 release 45", "approach 40 release 0"}},
     "table-release"},
    {"passing-station-approach-short-facing-down",
     "tests/explore/tables/passing_station.lay",
     "tests/explore/tables/passing_station.csv",
     {{"approach 18 via 6 release 25", "approach 18 release 25"}},
     "table-approach"},
    {"passing-station-wrong-release-facing-down",
     "tests/explore/tables/passing_station.lay",
     "tests/explore/tables/passing_station.csv",
     {{"approach 16 release 45", "approach 16 release 90"}},
     "table-release"},
    {"station-diamond-drawn-as-two-sections",
     "examples/station.lay",
     "tests/explore/tables/station.csv",
     {{"crossing 105 502", ""}},
     "table-conflict"},
    {"station-legs-and-routes-swapped",
     "examples/station.lay",
     "tests/explore/tables/station.csv",
     {{"normal 105 reverse 301", "normal 301 reverse 105"},
      {"via 104 105 106 switches 3N", "via 104 105 106 switches 3R"},
      {"via 104 301 switches 3R", "via 104 301 switches 3N"},
      {"overlap 18 via 104 switches 3N", "overlap 18 via 104 switches 3R"}},
     "table-points"},
    {"station-overlap-missing",
     "examples/station.lay",
     "tests/explore/tables/station.csv",
     {{"overlap 18 via 104 switches 3N release 30", ""}},
     "table-overlap"},
    {"station-flank-missing",
     "examples/station.lay",
     "tests/explore/tables/station.csv",
     {{"switches 1N 9N flank 7N", "switches 1N 9N"}},
     "table-flank"},
    {"ladder-route-missing",
     "tests/explore/tables/ladder.lay",
     "tests/explore/tables/ladder.csv",
     {{"route 44 52 via 31 23 switches 5R 7R", ""}},
     "table-route-missing"},
};

void PrintTo(const Drafted &d, std::ostream *os) { *os << d.name; }

class DraftingMistake : public testing::TestWithParam<Drafted> {};

TEST_P(DraftingMistake, IsFoundWithAScenarioTheCorrectionPasses) {
  const Drafted &d = GetParam();
  Scratch s;
  std::string corrected = ReadText(std::string(QELCO_SOURCE_DIR) + "/" + d.layout);
  std::string layout = s.path() + "/drafted.lay", dir = s.path() + "/out";
  std::ofstream(layout) << Edited(corrected, d.edits);
  Result r = RunProgram(QELCO_TEST_BIN,
                        {"--explore", layout, "--table", d.table, "--depth", d.depth, "--out", dir},
                        s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL " + d.rule + ": "), std::string::npos) << r.out;
  std::vector<std::string> written = Scenarios(dir);
  ASSERT_FALSE(written.empty()) << r.out;
  bool shown = false;
  for (const std::string &path : written) {
    std::string text = ReadText(path);
    shown = shown || text.compare(0, 11 + d.rule.size(), "; explore: " + d.rule) == 0;
    EXPECT_LE(LineCount(text), 12u) << path << ":\n" << text;
    Result bad = RunProgram(QELCO_TEST_BIN, {"-j", "1", path}, s.path());
    EXPECT_EQ(bad.status, 1) << path << " on the drafted layout:\n" << text << bad.out << bad.err;
  }
  EXPECT_TRUE(shown) << "no scenario of " << d.rule << "\n" << r.out;
  std::ofstream(layout, std::ios::trunc) << corrected;
  for (const std::string &path : written) {
    Result good = RunProgram(QELCO_TEST_BIN, {"-j", "1", path}, s.path());
    EXPECT_EQ(good.status, 0) << path << " on the corrected layout:\n"
                              << ReadText(path) << good.out << good.err;
  }
}

// A search to depth 6 takes seconds (the stations' half a minute at -O0 on a loaded machine,
// minutes under the sanitizers): every mistake is searched for to depth 6 under the slow
// label, and every one but the stations' to depth 4 by default.
bool OnAStation(const char *layout) { return strstr(layout, "station") != nullptr; }

// The cases searched to `depth` ("4" by default, "6" under slow), each told its depth.
template <typename Case, size_t N>
std::vector<Case> To(const Case (&all)[N], const char *depth) {
  std::vector<Case> out;
  for (Case c : all) {
    c.depth = depth;
    if (strcmp(depth, "6") == 0 || !OnAStation(c.layout)) out.push_back(c);
  }
  return out;
}

std::string DraftedName(const testing::TestParamInfo<Drafted> &info) {
  return TestName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Tables, DraftingMistake, testing::ValuesIn(To(kDrafted, "4")),
                         DraftedName);
INSTANTIATE_TEST_SUITE_P(SlowTables, DraftingMistake, testing::ValuesIn(To(kDrafted, "6")),
                         DraftedName);

// A signal initiated while points one of its routes needs are moving lights that route's
// exit or not as the points' way decides, which the relays do not show: no state is built on
// it. Building on it left the route out of what the signal lit. On the terminus with a bay
// (depth 6) the explorer then expected 'EXIT 30' to be refused as the end of route 20-30
// (track 2 held by route 24-26) when signal 22, lighting it last, had lit it too; on the
// ladder (depth 7) it expected 'EXIT 56', lit by signal 40 over switch 3 on its way, to be
// refused as lit by no route.
TEST(Explore, SlowNoStateIsBuiltOnAnInitiationWhilePointsMove) {
  Scratch s;
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"--explore", "tests/explore/tables/terminus_bay.lay", "--depth", "6"}},
      {{"--explore", "tests/explore/tables/terminus_bay.lay", "--depth", "6", "--table",
        "tests/explore/tables/terminus_bay.csv"}},
      {{"--explore", "tests/explore/tables/ladder.lay", "--depth", "7"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", s.path() + "/out"});
    Result r = RunProgram(QELCO_TEST_BIN, args, s.path());
    EXPECT_EQ(r.status, 0) << args[1] << "\n" << r.out << r.err;
    EXPECT_TRUE(Scenarios(s.path() + "/out").empty()) << r.out;
  }
}

// Sound layouts of other shapes with their correct tables: no finding at the depths a user
// runs, to depth 4 by default and to depth 6 under the slow label (as the drafting mistakes).
struct SoundTable {
  const char *layout, *table;
  const char *depth = "6";  // the deepest search
};

class SoundWithTable : public testing::TestWithParam<SoundTable> {};

TEST_P(SoundWithTable, NoFinding) {
  Scratch s;
  for (const char *depth : {"4", "6"}) {
    Result r = RunProgram(QELCO_TEST_BIN,
                          {"--explore", GetParam().layout, "--table", GetParam().table, "--depth",
                           depth, "--out", s.path() + "/out"},
                          s.path());
    EXPECT_EQ(r.status, 0) << GetParam().layout << " to depth " << depth << ":\n" << r.out << r.err;
    EXPECT_TRUE(Scenarios(s.path() + "/out").empty());
    if (strcmp(depth, GetParam().depth) == 0) break;
  }
}

const SoundTable kSoundTables[] = {
    {"examples/junction.lay", "tests/explore/tables/junction.csv"},
    {"examples/approach.lay", "examples/approach.csv"},
    {"tests/explore/tables/terminus.lay", "tests/explore/tables/terminus.csv"},
    {"tests/explore/tables/terminus_bay.lay", "tests/explore/tables/terminus_bay.csv"},
    {"tests/explore/tables/ladder.lay", "tests/explore/tables/ladder.csv"},
    {"examples/station.lay", "tests/explore/tables/station.csv"},
    {"tests/explore/tables/passing_station.lay", "tests/explore/tables/passing_station.csv"},
};

std::string SoundTableName(const testing::TestParamInfo<SoundTable> &info) {
  return TestName(LayoutName(info.param.layout));
}

INSTANTIATE_TEST_SUITE_P(Tables, SoundWithTable, testing::ValuesIn(To(kSoundTables, "4")),
                         SoundTableName);
INSTANTIATE_TEST_SUITE_P(SlowTables, SoundWithTable, testing::ValuesIn(To(kSoundTables, "6")),
                         SoundTableName);

// A table's scenario is run on the simulator before it is written: on one that passes it
// (here a mutant that ignores approach locking, so a cancel releases whatever the layout
// says) the finding stands, named by the table's line, and no scenario is written for it.
TEST(Explore, ATableScenarioTheSimulatorPassesIsNotWritten) {
  Scratch s;
  std::string table = s.path() + "/approach.csv", dir = s.path() + "/out";
  std::ofstream(table) << "signal,exit,points,tracks,conflicts,approach,release\n"
                          "12,14,3N,102 103,,100,60\n"
                          "12,20,3R,102 201 202,,100,60\n"
                          "16,24,5N,104,22-24 22-18,none,\n"
                          "16,18,5N,104 105,22-24 22-18,none,\n"
                          "22,24,5R,104,,none,\n"
                          "22,18,5R,104 105,,none,\n";
  Result r = RunProgram(
      Mutant("approach-lock-ignored"),
      {"--explore", "examples/approach.lay", "--table", table, "--depth", "0", "--out", dir},
      s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL table-approach: row 16-24 (line 4): signal 16's approach locking is "
                       "none in the table, its own track 103 in the layout (no scenario: this "
                       "simulator does not show it)\n  " +
                       table + ":4\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(access((dir + "/approach-locking-12-14.qel").c_str(), F_OK), -1) << r.out;
  EXPECT_EQ(access((dir + "/table-approach-16.qel").c_str(), F_OK), -1);
  // The sound simulator shows it, and the scenario is written.
  r = RunProgram(
      QELCO_TEST_BIN,
      {"--explore", "examples/approach.lay", "--table", table, "--depth", "0", "--out", dir},
      s.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(access((dir + "/table-approach-16.qel").c_str(), F_OK), 0) << r.out;
}

}  // namespace
