// qelco-test: runs scenario scripts as a test suite, each in a simulator of its own, in
// simulated time unless asked for real time, and reports a verdict for each.
#include "platform/std_streams.h"
#include "tools/explore/explore.h"
#include "tools/qelco-test/discover.h"
#include "tools/qelco-test/golden.h"
#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/junit.h"
#include "tools/qelco-test/options.h"
#include "tools/qelco-test/private_home.h"
#include "tools/qelco-test/report.h"
#include "tools/qelco-test/scheduler.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const int kCannotRun = 2;

int CannotRun(const std::string &why) {
  fprintf(stderr, "qelco-test: %s\n", why.c_str());
  return kCannotRun;
}

// The qelma in the folder of this program.
std::string QelmaBeside() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string self(buf, (size_t)n);
  return self.substr(0, self.rfind('/') + 1) + "qelma";
}

int Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

bool ReadFile(const std::string &path, std::string *text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  text->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

std::string Indented(const std::string &text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size() - 1;
    out += "    " + text.substr(at, nl + 1 - at);
    at = nl + 1;
  }
  return out;
}

// Compares a finished scenario's transcript with its golden file, or with --update writes it.
void CheckGolden(const Scenario &scenario, bool update, Verdict *v) {
  std::string golden = GoldenPath(scenario.path), expected;
  if (update) {
    std::ofstream f(golden, std::ios::binary | std::ios::trunc);
    f << v->transcript;
    f.close();
    if (!f) {
      v->details += "  cannot write " + golden + "\n";
      v->passed = false;
    } else {
      v->details += "  wrote " + golden + "\n";
    }
    return;
  }
  if (!ReadFile(golden, &expected)) return;
  std::string diff = UnifiedDiff(expected, v->transcript, golden, "transcript");
  if (diff.empty()) return;
  v->details += "  the transcript differs from " + golden + ":\n" + Indented(diff);
  v->passed = false;
}

// --explore: the simulator beside this program, one worker unless -j says more.
int Explore(const Options &options) {
  ExploreSettings settings;
  settings.layout = options.explore;
  settings.out = options.out;
  if (options.depth >= 0) settings.depth = options.depth;
  settings.jobs = options.jobs ? options.jobs : 1;
  std::string qelma = QelmaBeside(), err;
  if (qelma.empty() || access(qelma.c_str(), X_OK) != 0)
    return CannotRun("no qelma beside this program (looked for " + qelma + ")");
  if (!RegistryOf(qelma, &settings.registry, &err)) return CannotRun(err);
  return RunExplore(settings);
}

}  // namespace

int main(int argc, char **argv) {
  EnsureStandardStreams("qelco-test");
  Options options;
  std::string err;
  if (!ParseOptions(argc, argv, &options, &err)) {
    fprintf(stderr, "qelco-test: %s\n%s", err.c_str(), kUsage);
    return kCannotRun;
  }
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }

  if (!options.explore.empty()) return Explore(options);

  std::vector<Scenario> found, selected;
  if (!FindScenarios(options.paths, &found, &err)) return CannotRun(err);
  for (const Scenario &s : found)
    if (MatchesPattern(s.name, options.pattern)) selected.push_back(s);
  std::vector<Scenario> scenarios = TakeShard(selected, options.shardIndex, options.shardCount);
  if (options.list) {
    for (const Scenario &s : scenarios) printf("%s\n", s.name.c_str());
    return 0;
  }

  // From here on an interrupt is taken by the scheduler, which cleans up before it ends.
  HoldInterrupts();
  RunSettings settings;
  settings.qelma = QelmaBeside();
  if (settings.qelma.empty() || access(settings.qelma.c_str(), X_OK) != 0)
    return CannotRun("no qelma beside this program (looked for " + settings.qelma + ")");
  if (!RegistryOf(settings.qelma, &settings.registry, &err)) return CannotRun(err);
  settings.jobs = options.jobs ? options.jobs : Cores();
  settings.timeoutMs = options.timeoutSeconds * 1000;
  settings.realTime = options.realTime;

  bool terminal = isatty(fileno(stdout));
  Reporter report(stdout, terminal, scenarios.size());
  Ticker progress = [&](const std::vector<size_t> &running) {
    std::vector<std::string> names;
    for (size_t i : running) names.push_back(scenarios[i].name);
    report.Progress(names);
  };
  std::vector<Verdict> verdicts(scenarios.size());
  RunScenarios(
      scenarios, settings,
      [&](size_t i, const Verdict &ended) {
        Verdict v = ended;
        if (v.finished) CheckGolden(scenarios[i], options.update, &v);
        report.Ended(scenarios[i].name, v.passed, v.seconds, v.details);
        verdicts[i] = v;
      },
      terminal ? progress : nullptr);
  if (!options.junit.empty() && !WriteJUnit(options.junit, scenarios, verdicts, &err))
    return CannotRun(err);
  report.Summary();
  return report.failed() ? 1 : 0;
}
