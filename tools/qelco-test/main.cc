// qelco-test: runs scenario scripts as a test suite, each in a simulator of its own, in
// simulated time unless asked for real time, and reports a verdict for each.
#include "platform/portable/std_streams.h"
#include "tools/explore/explore.h"
#include "tools/qelco-test/coverage.h"
#include "tools/qelco-test/discover.h"
#include "tools/qelco-test/durations.h"
#include "tools/qelco-test/golden.h"
#include "tools/qelco-test/html_report.h"
#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/junit.h"
#include "tools/qelco-test/live_view.h"
#include "tools/qelco-test/options.h"
#include "tools/qelco-test/private_home.h"
#include "tools/qelco-test/record_scenario.h"
#include "tools/qelco-test/report.h"
#include "tools/qelco-test/run_state.h"
#include "tools/qelco-test/scheduler.h"
#include "tools/qelco-test/selection.h"
#include "tools/qelco-test/watch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kCannotRun = 2;

const int kNoneSelected = 5;

int CannotRun(const std::string &why) {
  fprintf(stderr, "qelco-test: %s\n", TerminalText(why, false).c_str());
  return kCannotRun;
}

// An option that does not fit: one line, and where to read more.
int OptionError(const std::string &why) {
  fprintf(stderr, "qelco-test: %s\nTry 'qelco-test --help'.\n", TerminalText(why, false).c_str());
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

// "-k 'a' -k 'b'" as given, for the line that says nothing was selected.
std::string PatternWords(const std::vector<std::string> &patterns) {
  std::string words;
  for (const std::string &p : patterns) words += (words.empty() ? "" : " ") + ("-k '" + p + "'");
  return words;
}

std::string Joined(const std::vector<std::string> &paths) {
  std::string text;
  for (const std::string &p : paths) text += (text.empty() ? "" : " ") + p;
  return text;
}

// The scenarios this run takes, in the order it starts them; the reason, and the status to
// exit with, when it takes none or cannot tell.
bool Plan(const Options &options, const RunState &state, std::vector<Scenario> *scenarios,
          int *status) {
  Selection selection;
  std::string err;
  for (const std::string &p : options.patterns)
    if (!selection.Add(p, &err)) {
      *status = OptionError("-k '" + p + "': " + err);
      return false;
    }
  std::vector<Scenario> found, selected;
  if (!FindScenarios(options.paths, &found, &err)) {
    *status = CannotRun(err);
    return false;
  }
  for (const Scenario &s : found)
    if (selection.Selects(s.name)) selected.push_back(s);
  if (selected.empty()) {
    // A typo in -k, or a wrong folder, must not pass as a suite that passed.
    fprintf(stderr, "qelco-test: %s\n",
            TerminalText(options.patterns.empty()
                             ? "no scenario found in " + Joined(options.paths)
                             : "no scenario matches " + PatternWords(options.patterns) + " in " +
                                   Joined(options.paths),
                         false)
                .c_str());
    *status = kNoneSelected;
    return false;
  }
  if (!options.durations.empty()) {
    Durations times;
    if (!ReadDurations(options.durations, &times, &err)) {
      *status = CannotRun(err);
      return false;
    }
    *scenarios = TakeTimedShard(selected, times, options.shardIndex, options.shardCount);
  } else {
    *scenarios = TakeShard(selected, options.shardIndex, options.shardCount);
  }
  if (options.lastFailed || options.failedFirst) {
    std::vector<Scenario> failed, others;
    for (const Scenario &s : *scenarios) {
      const LastRun *last = state.Find(s.name);
      (last && !last->passed ? failed : others).push_back(s);
    }
    if (options.lastFailed && failed.empty())
      fprintf(stderr, "qelco-test: no selected scenario failed when it last ran; running all\n");
    else if (options.lastFailed)
      *scenarios = failed;
    else
      failed.insert(failed.end(), others.begin(), others.end()), *scenarios = failed;
  }
  return true;
}

// The verdict of a scenario run --repeat times: each run's, and the transcripts compared.
Verdict Combined(const std::vector<Verdict> &runs) {
  Verdict v = runs[0];
  for (size_t k = 1; k < runs.size(); k++) {
    v.seconds += runs[k].seconds;
    v.passed = v.passed && runs[k].passed;
    v.finished = v.finished && runs[k].finished;
    if (runs[k].details != runs[0].details) v.details += runs[k].details;
  }
  for (size_t k = 1; k < runs.size(); k++) {
    if (runs[k].transcript == runs[0].transcript) continue;
    v.passed = false;
    v.details += "  run " + std::to_string(k + 1) + " of " + std::to_string(runs.size()) +
                 " gave another transcript than run 1:\n" +
                 Indented(UnifiedDiff(runs[0].transcript, runs[k].transcript, "run 1",
                                      "run " + std::to_string(k + 1)));
    break;  // the first difference tells; the others would mostly repeat it
  }
  return v;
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

// --from-record: the recording as a scenario, on standard output or in -o OUT.
int ScenarioFromRecordFile(const Options &options) {
  const std::string &path = options.paths[0];
  std::string text, err, scenario;
  bool exists = false;
  if (!ReadGolden(path, &exists, &text, &err)) return CannotRun(err);
  if (!exists) return CannotRun("cannot read " + path + ": no such file");
  ScenarioStyle style;
  style.strict = options.strict;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) style.folder = cwd;
  if (!ScenarioFromRecord(text, path, style, &scenario, &err)) return CannotRun(err);
  if (options.output.empty()) {
    fputs(scenario.c_str(), stdout);
    return 0;
  }
  if (!WriteWhole(options.output, scenario, &err)) return CannotRun(err);
  return 0;
}

// --explore: the simulator beside this program, one worker unless -j says more.
int Explore(const Options &options) {
  ExploreSettings settings;
  settings.layout = options.explore;
  settings.table = options.table;
  settings.out = options.out;
  if (options.depth >= 0) settings.search.depth = options.depth;
  settings.jobs = options.jobs ? options.jobs : 1;
  settings.search.onSimulator = options.onSimulator;
  settings.search.shardIndex = options.shardIndex;
  settings.search.shardCount = options.shardCount;
  if (options.trains >= 0) settings.search.trains = options.trains;
  if (options.failures >= 0) settings.search.failures = options.failures;
  if (options.maxStates > 0) settings.search.maxStates = options.maxStates;
  std::string qelma = QelmaBeside(), err;
  if (qelma.empty() || access(qelma.c_str(), X_OK) != 0)
    return CannotRun("no qelma beside this program (looked for " + qelma + ")");
  if (!RegistryOf(qelma, &settings.registry, &err)) return CannotRun(err);
  settings.qelma = qelma;
  return RunExplore(settings);
}

// Runs the scenarios and reports on them: the lines as each ends, the state, the report
// files, coverage, the counts. Returns the exit status of the run.
int RunAndReport(const Options &options, const RunSettings &settings, bool coverage,
                 RunState *runState, const std::vector<Scenario> &scenarios) {
  RunState &state = *runState;
  std::string err;
  // Each scenario --repeat times, the runs of one apart so that they do not share a moment.
  std::vector<Scenario> runs;
  for (int r = 0; r < options.repeat; r++)
    runs.insert(runs.end(), scenarios.begin(), scenarios.end());
  std::vector<std::vector<Verdict>> ranOf(scenarios.size());

  bool terminal = isatty(fileno(stdout));
  Reporter report(stdout, terminal, scenarios.size());
  Ticker progress = [&](const std::vector<size_t> &running) {
    std::vector<std::string> names;
    for (size_t i : running) names.push_back(runs[i].name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    report.Progress(names);
  };
  std::vector<Verdict> verdicts(scenarios.size());
  RunScenarios(
      runs, settings,
      [&](size_t i, const Verdict &ended) {
        size_t s = i % scenarios.size();
        ranOf[s].push_back(ended);
        if (ranOf[s].size() < (size_t)options.repeat) return;
        Verdict v = Combined(ranOf[s]);
        if (v.finished) CheckGolden(scenarios[s], options.update, &v);
        report.Ended(scenarios[s].name, v.passed, v.seconds, v.details);
        state.Record(scenarios[s].name, v.passed, v.seconds / options.repeat);
        verdicts[s] = v;
      },
      terminal && !options.pauseOnFailure ? progress : nullptr);
  if (!state.Save(&err)) fprintf(stderr, "qelco-test: %s\n", err.c_str());
  if (!options.junit.empty() && !WriteJUnit(options.junit, scenarios, verdicts, &err))
    return CannotRun(err);
  if (!options.html.empty() && !WriteHtmlReport(options.html, scenarios, verdicts, &err))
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

}  // namespace

int main(int argc, char **argv) {
  EnsureStandardStreams("qelco-test");
  Options options;
  std::string err;
  if (!ParseOptions(argc, argv, &options, &err)) return OptionError(err);
  if (options.help) {
    fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.mergeCoverage) return MergeCoverageFiles(options);
  if (options.mergeExplore) return MergeExploreReports(options.paths, options.output);
  if (options.fromRecord) return ScenarioFromRecordFile(options);
  bool coverage =
      !options.coverage.empty() || !options.coverageHtml.empty() || !options.failUnder.empty();

  if (!options.explore.empty()) return Explore(options);
  if (!options.writeTable.empty()) return RunWriteTable(options.writeTable);

  RunState state;
  std::vector<Scenario> scenarios;
  int status = 0;
  if (!Plan(options, state, &scenarios, &status)) return status;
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
  g_liveView.announce = options.view;
  g_liveView.pauseOnFailure = options.pauseOnFailure;
  if (options.pauseOnFailure) {
    // One at a time, so that one scenario has the terminal; a look takes as long as it takes.
    settings.jobs = 1;
    settings.timeoutMs = INT_MAX;
  }
  // One port serves one simulator: side by side, each view takes a free one.
  const char *port = getenv("QELMA_VIEW_PORT");
  if ((options.view || options.pauseOnFailure) && settings.jobs > 1 && port && *port &&
      strcmp(port, "off") != 0)
    setenv("QELMA_VIEW_PORT", "", 1);
  settings.isolate = options.isolate;
  settings.coverage = coverage;
  settings.timeline = !options.html.empty();

  int result = RunAndReport(options, settings, coverage, &state, scenarios);
  if (!options.watch) return result;
  Options again = options;
  again.lastFailed = again.failedFirst = false;
  return WatchAndRerun(
      [&](std::vector<Scenario> *now) {
        int ignored;
        return Plan(again, state, now, &ignored);
      },
      [&](const std::vector<Scenario> &some) {
        RunAndReport(options, settings, coverage, &state, some);
      });
}
