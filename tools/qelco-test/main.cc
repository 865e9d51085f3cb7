// qelco-test: runs scenario scripts as a test suite, each in a simulator of its own, in
// simulated time unless asked for real time, and reports a verdict for each.
#include "platform/std_streams.h"
#include "tools/qelco-test/coverage.h"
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
#include <string>
#include <vector>

namespace {

const int kCannotRun = 2;

int CannotRun(const std::string &why) {
  fprintf(stderr, "qelco-test: %s\n", TerminalText(why, false).c_str());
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
  std::string golden = GoldenPath(scenario.path), expected, err;
  if (update) {
    if (!WriteGolden(golden, v->transcript, &err)) {
      v->details += "  " + err + "\n";
      v->passed = false;
    } else {
      v->details += "  wrote " + golden + "\n";
    }
    return;
  }
  bool exists;
  if (!ReadGolden(golden, &exists, &expected, &err)) {
    v->details += "  " + err + "\n";
    v->passed = false;
    return;
  }
  if (!exists) return;
  std::string diff = UnifiedDiff(expected, v->transcript, golden, "transcript");
  if (diff.empty()) return;
  v->details += "  the transcript differs from " + golden + ":\n" + Indented(diff);
  v->passed = false;
}

// Coverage files are read and written as golden files are: never through a link or a FIFO,
// bounded in size, and written whole into place.
bool WriteWhole(const std::string &path, const std::string &text, std::string *err) {
  return WriteGolden(path, text, err);
}

// The coverage options' work once the records are together: the summary, the files, and the
// gates, whose shortfalls make the run fail.
int ReportCoverage(const Options &options, const CoverageSet &set, const std::string &json) {
  std::string err;
  fputs(CoverageSummary(set).c_str(), stdout);
  if (!json.empty() && !WriteWhole(json, CoverageJson(set), &err)) return CannotRun(err);
  if (!options.coverageHtml.empty() && !WriteWhole(options.coverageHtml, CoverageHtml(set), &err))
    return CannotRun(err);
  std::vector<CoverageGate> gates;
  for (const std::string &g : options.failUnder) {
    CoverageGate gate;
    ParseCoverageGate(g, &gate);
    gates.push_back(gate);
  }
  std::vector<std::string> shortfalls = CoverageShortfalls(set, gates);
  for (const std::string &line : shortfalls) fprintf(stderr, "qelco-test: %s\n", line.c_str());
  return shortfalls.empty() ? 0 : 1;
}

int MergeCoverageFiles(const Options &options) {
  CoverageSet set;
  for (const std::string &path : options.paths) {
    std::string text, err;
    bool exists = false;
    if (!ReadGolden(path, &exists, &text, &err)) return CannotRun(err);
    if (!exists) return CannotRun("cannot read " + path + ": no such file");
    if (!ReadCoverageJson(text, &set, &err)) return CannotRun(path + ": " + err);
  }
  return ReportCoverage(options, set, options.output);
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
  if (options.mergeCoverage) return MergeCoverageFiles(options);
  bool coverage =
      !options.coverage.empty() || !options.coverageHtml.empty() || !options.failUnder.empty();

  std::vector<Scenario> found, selected;
  if (!FindScenarios(options.paths, &found, &err)) return CannotRun(err);
  for (const Scenario &s : found)
    if (MatchesPattern(s.name, options.pattern)) selected.push_back(s);
  std::vector<Scenario> scenarios = TakeShard(selected, options.shardIndex, options.shardCount);
  if (options.list) {
    for (const Scenario &s : scenarios) printf("%s\n", TerminalText(s.name, false).c_str());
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
  settings.coverage = coverage;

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
  int gate = 0;
  if (coverage) {
    CoverageSet set;
    for (size_t i = 0; i < scenarios.size(); i++)
      if (!verdicts[i].coverage.empty() &&
          !AddSimulatorRecord(scenarios[i].name, verdicts[i].coverage, &set, &err))
        fprintf(stderr, "qelco-test: %s: %s\n", scenarios[i].name.c_str(), err.c_str());
    gate = ReportCoverage(options, set, options.coverage);
  }
  report.Summary();
  return report.failed() ? 1 : gate;
}
