#include "tools/qelco-test/scheduler.h"

#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/orphans.h"
#include "tools/qelco-test/private_home.h"
#include "tools/qelco-test/scenario_child.h"
#include "tools/qelco-test/worker_group.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

const int kTickMs = 250;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Running {
  size_t index;
  std::unique_ptr<PrivateHome> home;
  double start;
  bool timedOut = false;
};

// The homes kept for the next scenario, each with the simulator (if any) an earlier one left.
using Idle = std::vector<std::unique_ptr<PrivateHome>>;

// Ends the simulators that no running scenario nor kept home owns any more.
void EndOrphansOf(const std::map<pid_t, Running> &running, const Idle &idle) {
  std::set<pid_t> scenarios;
  std::set<std::string> homes;
  for (const auto &r : running) {
    scenarios.insert(r.first);
    if (!r.second.timedOut) homes.insert(r.second.home->path());
  }
  for (const auto &h : idle) homes.insert(h->path());
  EndOrphans(scenarios, homes);
}

// A kept home, emptied of what the scenario before left for the runner to read, or a new one.
// The files are emptied, not removed: the next scenario writes them again, and a file system
// makes a new file more slowly than it reuses one.
std::unique_ptr<PrivateHome> HomeFor(Idle *idle, const RunSettings &settings) {
  if (idle->empty()) return std::make_unique<PrivateHome>(settings.registry);
  std::unique_ptr<PrivateHome> home = std::move(idle->back());
  idle->pop_back();
  for (const char *name : {kTranscriptFile, kReportFile, kCoverageFile, kTimelineFile})
    home->Empty(name);
  return home;
}

void EndIdle(Idle *idle, const RunSettings &settings) {
  for (auto &h : *idle) h->EndSimulators(settings.qelma);
  idle->clear();
}

// Why a child ended other than by exiting 0 or 1.
std::string AbnormalEnd(int status) {
  if (WIFSIGNALED(status))
    return "  the scenario's process ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
  if (WIFEXITED(status) && WEXITSTATUS(status) > 1)
    return "  the scenario's process ended with status " + std::to_string(WEXITSTATUS(status)) +
           "\n";
  return "";
}

pid_t Start(WorkerGroup &group, const Scenario &scenario, const PrivateHome &home,
            const RunSettings &settings) {
  // Its own group, so a timeout ends whatever it started with it.
  return group.Start(
      [&] {
        return RunScenarioChild(scenario, home.path(), settings.realTime, settings.coverage,
                                !settings.isolate, settings.timeline);
      },
      home.path());
}

// The scenario's verdict. *keep: its home and simulator may serve the next scenario (it
// ended normally; a simulator it crashed or QUIT is simply not there, and the next starts one).
Verdict Finish(Running &run, int status, const RunSettings &settings, bool *keep) {
  Verdict v;
  v.seconds = Now() - run.start;
  *keep = !settings.isolate && !run.timedOut && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  if (!*keep) run.home->EndSimulators(settings.qelma);
  v.transcript = run.home->Read(kTranscriptFile);
  v.details = run.home->Read(kReportFile);
  if (settings.coverage) v.coverage = run.home->Read(kCoverageFile);
  if (settings.timeline) v.timeline = run.home->Read(kTimelineFile);
  if (run.timedOut) {
    v.details += "  the scenario did not end within " + std::to_string(settings.timeoutMs / 1000) +
                 " s; it and its simulator were ended\n";
  } else {
    v.details += AbnormalEnd(status);
    v.finished = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  }
  v.passed = v.finished && WEXITSTATUS(status) == 0 && v.details.empty();
  return v;
}

}  // namespace

void RunScenarios(const std::vector<Scenario> &scenarios, const RunSettings &settings,
                  const VerdictSink &done, const Ticker &tick) {
  // SIGCHLD stays blocked and is taken by the group's Wait, so the wait for the next child to end
  // also serves the timeouts and the progress ticks. So are the signals that end the run
  // (Ctrl-C), so that it ends the scenarios and their simulators before it ends itself: the
  // scenarios run in process groups of their own, which a terminal's signal does not reach.
  WorkerGroup group;
  std::map<pid_t, Running> running;
  Idle idle;
  size_t next = 0;
  double timeout = settings.timeoutMs / 1000.0;
  while (next < scenarios.size() || !running.empty()) {
    while (next < scenarios.size() && running.size() < (size_t)settings.jobs) {
      Running run{next, HomeFor(&idle, settings), Now()};
      pid_t pid = run.home->ok() ? Start(group, scenarios[next], *run.home, settings) : -1;
      if (pid < 0) {
        Verdict v;
        v.details = "  cannot start the scenario: " + std::string(strerror(errno)) + "\n";
        done(next++, v);
        continue;
      }
      next++;
      running.emplace(pid, std::move(run));
    }
    if (running.empty()) continue;

    double now = Now(), wait = tick ? kTickMs / 1000.0 : timeout;
    for (auto &r : running) {
      double left = r.second.start + timeout - now;
      if (!r.second.timedOut && left < wait) wait = left > 0 ? left : 0;
    }
    int sig = group.Wait(wait);
    if (WorkerGroup::EndsTheRun(sig)) {
      for (auto &r : running) {
        WorkerGroup::End(r.first, true);
        r.second.home->EndSimulators(settings.qelma);
      }
      EndIdle(&idle, settings);
      // Everything the scenarios started goes before their homes do: a simulator still
      // starting could otherwise write into a home as it is removed, and keep it.
      EndOrphans({}, {});
      running.clear();  // removes the private homes
      EndBySignal(sig);
    }

    now = Now();
    bool ended = false;
    for (auto &r : running) {
      if (r.second.timedOut || now < r.second.start + timeout) continue;
      r.second.timedOut = ended = true;
      WorkerGroup::End(r.first, false);
      r.second.home->EndSimulators(settings.qelma);
    }
    for (;;) {
      int status = 0;
      pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid <= 0) break;
      auto it = running.find(pid);
      if (it == running.end()) continue;  // an orphaned simulator, reaped
      bool keep = false;
      Verdict v = Finish(it->second, status, settings, &keep);
      size_t index = it->second.index;
      if (keep) idle.push_back(std::move(it->second.home));
      running.erase(it);
      ended = true;
      done(index, v);
    }
    if (ended) EndOrphansOf(running, idle);
    if (tick && !running.empty()) {
      std::vector<size_t> indexes;
      for (auto &r : running) indexes.push_back(r.second.index);
      tick(indexes);
    }
  }
  EndIdle(&idle, settings);
  EndOrphansOf(running, idle);
  sigprocmask(SIG_SETMASK, &group.startMask(), nullptr);
}
