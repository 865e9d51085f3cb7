#include "tools/explore/explore.h"

#include "ole/client/ole_app.h"
#include "ole/front/script_hooks.h"
#include "platform/files.h"
#include "platform/portable/json_text.h"
#include "platform/portable/numbers.h"
#include "tools/explore/beyond.h"
#include "tools/explore/checks.h"
#include "tools/explore/driver.h"
#include "tools/explore/rules.h"
#include "tools/explore/state_keys.h"
#include "tools/explore/table_check.h"
#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/orphans.h"
#include "tools/qelco-test/private_home.h"
#include "tools/qelco-test/scenario_child.h"
#include "tools/qelco-test/worker_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace explore;

const char kResultFile[] = "explore-result";
const char kHeader[] = "; explore: ";  // the first line of every scenario it writes

int CannotRun(const std::string &why) {
  fprintf(stderr, "qelco-test: %s\n", why.c_str());
  return 2;
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What one worker found, as it hands it to the parent.
struct Found {
  size_t item;
  Violation v;
};

struct WorkerResult {
  std::vector<Found> found;
  Tally tally;
  double searchSeconds = 0;
  std::vector<std::string> unconfirmed;  // what the simulator did not show, one sentence each
  size_t ran = 0;                        // items done
  std::vector<size_t> unshown;           // the table's findings whose scenario passes
  std::string error;
};

std::string OneLine(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

// Told to end early (the run was interrupted): ends its search where it is and runs no more
// items, then writes what it found. The search's child, when there is one, is told too.
void OnStop(int) {
  Interrupt();
  if (g_searchChild > 0) kill(g_searchChild, SIGUSR1);
}

// A worker: one simulator in its own home, the items i with i % jobs == index.
int Worker(const ExploreSettings &s, const Rules &rules, const std::vector<Item> &items, int index,
           const std::string &home, const TableComparison &compared) {
  struct sigaction stop = {};
  stop.sa_handler = OnStop;
  sigaction(SIGUSR1, &stop, nullptr);
  int out =
      open((home + "/" + kResultFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int null = open("/dev/null", O_RDWR);
  if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) return 1;
  setenv("OLE_HOME", home.c_str(), 1);
  setenv("QELMA_CLOCK_SCALE", "0", 1);
  setenv("QELMA_VIEW_PORT", "off", 0);
  waitFunction = AdvancingWait;
  std::string text;
  {
    OleApp app;
    if (!app.Connect()) {
      text = "E the simulator could not be reached\n";
    } else {
      RelayMap relays(rules);
      Driver driver(app, relays);
      Checker checker(driver, rules, relays, s.search);
      double searchSeconds = 0;
      // The first worker runs the scenarios of the table's findings: each must fail here.
      for (size_t k = 0; index == 0 && k < compared.findings.size(); k++) {
        const TableFinding &t = compared.findings[k];
        if (!t.lines.empty() && !ScenarioFails(driver, rules.path, t.lines))
          text += "T " + std::to_string(k) + "\n";
      }
      for (size_t i = (size_t)index; i < items.size() && !Interrupted(); i += (size_t)s.jobs) {
        size_t before = checker.found.size();
        double start = Now();
        if (!checker.Run(items[i])) {
          text += "E the simulator stopped answering\n";
          break;
        }
        if (items[i].kind == Item::kSearch) searchSeconds = Now() - start;
        // A search cut short is not a check done.
        if (items[i].kind != Item::kSearch || !Interrupted())
          text += "R " + std::to_string(i) + "\n";
        for (size_t f = before; f < checker.found.size(); f++) {
          const Violation &v = checker.found[f];
          text += "V " + std::to_string(i) + "\t" + v.rule + "\t" + v.name + "\t" +
                  OneLine(v.what) + "\n";
          for (const std::string &line : v.lines) text += "L " + OneLine(line) + "\n";
        }
      }
      for (const Violation &v : checker.unconfirmed) text += "U " + OneLine(v.what) + "\n";
      char tally[128];
      snprintf(tally, sizeof tally, "S %ld %ld %.6f %ld %d %ld\n", checker.tally.states,
               checker.tally.actions, searchSeconds, checker.tally.reduced,
               checker.tally.stopped ? 1 : 0, checker.tally.triples);
      text += tally;
      driver.Run("QUIT");
    }
  }
  bool ok = write(out, text.data(), text.size()) == (ssize_t)text.size();
  close(out);
  return ok ? 0 : 1;
}

bool ReadResult(const std::string &path, WorkerResult *r) {
  std::ifstream f(path);
  if (!f) return false;
  bool tallied = false;
  for (std::string line; std::getline(f, line);) {
    if (line.size() < 2) continue;
    std::string rest = line.substr(2);
    switch (line[0]) {
      case 'V': {
        Found found;
        std::vector<std::string> fields;
        std::stringstream in(rest);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        int item = 0;
        if (fields.size() != 4 || !ReadInteger(fields[0], 0, INT_MAX, &item)) return false;
        found.item = (size_t)item;
        found.v.rule = fields[1];
        found.v.name = fields[2];
        found.v.what = fields[3];
        r->found.push_back(found);
        break;
      }
      case 'L':
        if (r->found.empty()) return false;
        r->found.back().v.lines.push_back(rest);
        break;
      case 'S': {
        int stopped = 0;
        tallied =
            sscanf(rest.c_str(), "%ld %ld %lf %ld %d %ld", &r->tally.states, &r->tally.actions,
                   &r->searchSeconds, &r->tally.reduced, &stopped, &r->tally.triples) == 6;
        r->tally.stopped = stopped != 0;
        break;
      }
      case 'U':
        r->unconfirmed.push_back(rest);
        break;
      case 'R':
        r->ran++;
        break;
      case 'T': {
        int k = 0;
        if (!ReadInteger(rest, 0, INT_MAX, &k)) return false;
        r->unshown.push_back((size_t)k);
        break;
      }
      case 'E':
        r->error = rest;
        break;
    }
  }
  return tallied || !r->error.empty();
}

// A file name of letters, digits and dashes.
std::string FileName(const std::string &name) {
  std::string out;
  for (char c : name) {
    char l = (char)tolower((unsigned char)c);
    bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
    if (keep)
      out += l;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "violation" : out;
}

std::string Json(const std::string &s) { return JsonString(s); }

// Written as golden files are: into a new file renamed into place, so a link or a FIFO at
// `path` is never written through, and what is there and not a regular file is refused.
bool WriteText(const std::string &path, const std::string &text, std::string *err) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *err = "refusing " + path + ": " +
           (S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file");
    return false;
  }
  ReplaceOptions options;
  options.mode = 0666;
  int failure = 0;
  if (ReplaceFileText(path, text, options, &failure)) return true;
  *err = "cannot write " + path + ": " + strerror(failure);
  return false;
}

// The first line of the regular file at `path`, read without following a link or waiting on
// a FIFO; "" for anything else.
std::string FirstLine(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  struct stat st;
  std::string line;
  char buf[512];
  ssize_t n = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (n = read(fd, buf, sizeof buf)) > 0)
    line.assign(buf, (size_t)n);
  close(fd);
  return line.substr(0, line.find('\n'));
}

// Makes the folder and any missing parents.
bool MakeFolder(const std::string &path, std::string *err) {
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *err = "cannot make the folder " + part + ": " + strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *err = path + " is not a folder";
    return false;
  }
  return true;
}

// Removes the scenarios an earlier exploration wrote there, so none that is mended stays.
void RemoveOldScenarios(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".qel") != 0) continue;
    std::string path = dir + "/" + name;
    if (FirstLine(path).compare(0, strlen(kHeader), kHeader) == 0) unlink(path.c_str());
  }
  closedir(d);
}

std::string Plural(size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunExplore(const ExploreSettings &s) {
  Rules rules;
  std::string err;
  if (!ReadRules(s.layout, &rules, &err)) return CannotRun(err);
  // With a control table the rules are the table's, once the layout is held against it.
  TableComparison compared;
  if (!s.table.empty()) {
    Table table;
    if (!ReadTable(s.table, &table, &err)) return CannotRun(err);
    compared = CompareTable(rules, table);
    rules = TableRules(rules, table);
  }
  if (s.layout.find_first_of(" \t;") != std::string::npos)
    return CannotRun("a scenario line cannot load a layout whose path holds a blank or ';': " +
                     s.layout);
  std::string out = s.out;
  if (out.empty()) {
    size_t slash = s.layout.rfind('/');
    out = (slash == std::string::npos ? std::string() : s.layout.substr(0, slash + 1)) + "explore";
  }
  if (!MakeFolder(out, &err)) return CannotRun(err);

  std::vector<Item> items = WorkItems(rules);
  // A shard runs the search (its part of it) and its part of the checks.
  if (s.search.shardCount > 1)
    items = ShardItems(rules, items, s.search.shardIndex, s.search.shardCount);
  int jobs = std::max(1, std::min(s.jobs, (int)items.size()));
  ExploreSettings settings = s;
  settings.jobs = jobs;
  std::string keys = out + "/" + kStateKeysFile;
  if (s.search.shardCount > 1) {
    unlink(keys.c_str());
    if (s.search.depth > 0) settings.search.keysFile = keys;
  }
  std::vector<std::unique_ptr<PrivateHome>> homes;
  std::set<pid_t> live;
  // As for scenarios: the workers run in process groups of their own, and an interrupt
  // (Ctrl-C) ends them and their simulators and removes their homes before it ends this run.
  WorkerGroup group;
  // Set here, so each worker has it from its first instruction: a stop that comes before the
  // worker sets it itself would otherwise end the worker without its report.
  struct sigaction stop = {};
  stop.sa_handler = OnStop;
  sigaction(SIGUSR1, &stop, nullptr);
  double start = Now();
  for (int w = 0; w < jobs; w++) {
    homes.push_back(std::make_unique<PrivateHome>(s.registry));
    if (!homes.back()->ok()) return CannotRun("cannot make a private OLE_HOME");
    const std::string home = homes.back()->path();
    pid_t pid =
        group.Start([&] { return Worker(settings, rules, items, w, home, compared); }, home);
    if (pid < 0) return CannotRun(std::string("cannot start a worker: ") + strerror(errno));
    live.insert(pid);
  }
  // The first interrupt (Ctrl-C) tells the workers to end where they are and report; the run
  // then prints what was found so far and ends by that signal. A second ends it at once.
  int stoppedBy = 0;
  while (!live.empty()) {
    int sig = group.Wait(stoppedBy ? 0.2 : -1);
    if (WorkerGroup::EndsTheRun(sig) && stoppedBy == 0) stoppedBy = sig, sig = 0;
    if (stoppedBy && sig == 0) {
      Interrupt();
      for (pid_t pid : live) kill(pid, SIGUSR1);
      continue;
    }
    if (WorkerGroup::EndsTheRun(sig)) {
      for (pid_t pid : live) WorkerGroup::End(pid, true);
      for (const auto &home : homes) home->EndSimulators(s.qelma);
      EndOrphans({}, {});
      homes.clear();
      EndBySignal(sig);
    }
    // Workers, and simulators left to this process when their worker quit them.
    for (pid_t pid; (pid = waitpid(-1, nullptr, WNOHANG)) > 0;) live.erase(pid);
  }
  std::vector<WorkerResult> results(jobs);
  for (int w = 0; w < jobs; w++)
    if (!ReadResult(homes[w]->path() + "/" + kResultFile, &results[w]))
      results[w].error = "a worker ended without its result";
  double seconds = Now() - start;
  homes.clear();  // ends any simulator left and removes the homes
  for (const WorkerResult &r : results)
    if (!r.error.empty()) return CannotRun("exploring " + s.layout + ": " + r.error);

  // Every violation once, in the order of the items.
  std::vector<Found> found;
  Tally tally;
  double searchSeconds = 0;
  std::vector<std::string> unconfirmed;
  for (const WorkerResult &r : results) {
    unconfirmed.insert(unconfirmed.end(), r.unconfirmed.begin(), r.unconfirmed.end());
    found.insert(found.end(), r.found.begin(), r.found.end());
    tally.states += r.tally.states;
    tally.actions += r.tally.actions;
    tally.reduced += r.tally.reduced;
    tally.triples += r.tally.triples;
    tally.stopped = tally.stopped || r.tally.stopped;
    searchSeconds += r.searchSeconds;
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Found &a, const Found &b) { return a.item < b.item; });
  std::vector<bool> itemFailed(items.size(), false);
  std::vector<Found> kept;
  // A scenario of the table's that passes on the layout as drafted does not show its
  // difference: the finding stands, with the table's line in place of the scenario.
  for (const WorkerResult &r : results)
    for (size_t k : r.unshown)
      if (k < compared.findings.size()) {
        compared.findings[k].lines.clear();
        compared.findings[k].what += " (no scenario: this simulator does not show it)";
      }
  // The table's findings first, each as a check of its own after the items.
  std::vector<bool> compareFailed((size_t)compared.checks, false);
  for (const TableFinding &t : compared.findings) {
    compareFailed[(size_t)t.check] = true;
    kept.push_back({items.size() + (size_t)t.check, {t.rule, t.name, t.what, t.lines}});
  }
  for (const Found &f : found) {
    itemFailed[f.item] = true;
    bool dup = false;
    for (const Found &k : kept) dup = dup || FileName(k.v.name) == FileName(f.v.name);
    if (!dup) kept.push_back(f);
  }

  RemoveOldScenarios(out);
  struct Written {
    std::string file;
    int line;
  };
  std::vector<Written> written;
  for (const Found &f : kept) {
    if (f.v.lines.empty()) {  // a difference no behaviour shows: the table's row says it
      int row = 0;
      for (const TableFinding &t : compared.findings) row = t.name == f.v.name ? t.line : row;
      written.push_back({row ? s.table : s.layout, row});
      continue;
    }
    std::string text =
        std::string(kHeader) + f.v.rule + ": " + f.v.what + "\nLOAD " + s.layout + "\n";
    // The line that fails: the one that should have been refused, or else the last.
    int line = 0, at = 2;
    for (const std::string &l : f.v.lines) {
      text += l + "\n";
      at++;
      if (l.find("; refused") != std::string::npos) line = at;
    }
    if (line == 0) line = at;
    std::string file = out + "/" + FileName(f.v.name) + ".qel";
    if (!WriteText(file, text, &err)) return CannotRun(err);
    written.push_back({file, line});
  }
  if (!WriteText(out + "/conflicts.txt", ConflictText(rules), &err)) return CannotRun(err);

  size_t conflicting = 0, pairs = 0, locked = 0;
  for (size_t a = 0; a < rules.routes.size(); a++)
    for (size_t b = 0; b < rules.routes.size(); b++)
      if (a != b) {
        pairs++;
        if (rules.Conflict((int)a, (int)b)) conflicting++;
      }
  for (const SignalRule &g : rules.signals) locked += g.approachLocked ? 1 : 0;
  size_t ran = 0;
  for (const WorkerResult &r : results) ran += r.ran;
  size_t failed = 0, checks = (stoppedBy ? ran : items.size()) + compareFailed.size();
  for (bool f : itemFailed) failed += f ? 1 : 0;
  for (bool f : compareFailed) failed += f ? 1 : 0;
  // What every shard checks alike (the search, the table's rows), for a merge to count once.
  size_t sharedChecks = compareFailed.size(), sharedFailed = 0;
  for (bool f : compareFailed) sharedFailed += f ? 1 : 0;
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].kind == Item::kSearch) {
      sharedChecks++;
      sharedFailed += itemFailed[i] ? 1 : 0;
    }

  std::string json = "{\n  \"layout\": " + Json(s.layout) + ",\n  \"routes\": [";
  for (size_t r = 0; r < rules.routes.size(); r++) {
    const RouteRule &rt = rules.routes[r];
    json += std::string(r ? "," : "") + "\n    {\"name\": " + Json(rules.RouteName((int)r)) +
            ", \"signal\": " + std::to_string(rules.signals[rt.signal].number) +
            ", \"exit\": " + std::to_string(rules.exits[rt.exit].number) + ", \"sections\": [";
    for (size_t i = 0; i < rt.sections.size(); i++)
      json += (i ? ", " : "") + std::to_string(rules.sections[rt.sections[i]].number);
    json += "], \"switches\": [";
    for (size_t i = 0; i < rt.switches.size(); i++)
      json += (i ? ", " : "") + Json(std::to_string(rules.switches[rt.switches[i].sw].number) +
                                     (rt.switches[i].reverse ? "R" : "N"));
    json += "], \"conflicts\": [";
    bool first = true;
    for (size_t b = 0; b < rules.routes.size(); b++)
      if (b != r && rules.Conflict((int)r, (int)b)) {
        json += (first ? "" : ", ") + Json(rules.RouteName((int)b));
        first = false;
      }
    json += "]}";
  }
  char figures[640];
  snprintf(figures, sizeof figures,
           "\n  ],\n  \"pairs\": %zu,\n  \"conflicting_pairs\": %zu,\n  \"depth\": %d,\n"
           "  \"states\": %ld,\n  \"actions\": %ld,\n  \"reduced\": %ld,\n  \"stopped\": %s,\n"
           "  \"search_seconds\": %.6f,\n"
           "  \"seconds\": %.3f,\n  \"checks\": %zu,\n  \"failed\": %zu,\n"
           "  \"not_reproduced\": %zu,\n  \"shard\": \"%d/%d\",\n  \"shared_checks\": %zu,\n"
           "  \"shared_failed\": %zu,\n",
           pairs, conflicting, s.search.depth, tally.states, tally.actions, tally.reduced,
           tally.stopped ? "true" : "false", searchSeconds, seconds, checks, failed,
           unconfirmed.size(), s.search.shardIndex, s.search.shardCount, sharedChecks,
           sharedFailed);
  json += figures;
  json += "  \"triples\": " + std::to_string(tally.triples) + ",\n";
  // Beside the report, for a merge to count the states two shards reach once.
  if (!settings.search.keysFile.empty() && access(keys.c_str(), R_OK) == 0)
    json += "  \"state_keys\": " + Json(kStateKeysFile) + ",\n";
  json += "  \"violations\": [";
  for (size_t i = 0; i < kept.size(); i++)
    json += std::string(i ? "," : "") + "\n    {\"rule\": " + Json(kept[i].v.rule) +
            ", \"what\": " + Json(kept[i].v.what) + ", \"file\": " + Json(written[i].file) +
            ", \"line\": " + std::to_string(written[i].line) + "}";
  json += std::string(kept.empty() ? "" : "\n  ") + "]\n}\n";
  if (!WriteText(out + "/report.json", json, &err)) return CannotRun(err);

  // A finding of the model that the simulator does not show is the explorer's own fault: the
  // search did not check this simulator, and the run says so by its status.
  for (const std::string &u : unconfirmed)
    fprintf(stderr,
            "qelco-test: the simulator does not show what its model in qelco-test did (search "
            "with --on-simulator): %s\n",
            u.c_str());
  size_t routes = rules.routes.size();
  printf("explore %s: %s, %s (%zu conflicting), %s (%zu approach locked)\n", s.layout.c_str(),
         Plural(routes, "route", "routes").c_str(),
         Plural(pairs, "ordered pair", "ordered pairs").c_str(), conflicting,
         Plural(rules.signals.size(), "signal", "signals").c_str(), locked);
  if (!s.table.empty())
    printf("rules from the table %s: each row compared with the layout, %s\n", s.table.c_str(),
           Plural(compared.findings.size(), "difference", "differences").c_str());
  printf(
      "checked every route alone, every ordered pair, a train over each route, a cancel with "
      "a train approaching each route, every switch alone\n");
  size_t beyond = 0;
  for (size_t r = 0; r < routes; r++) beyond += HasBeyond(rules, (int)r) ? 1 : 0;
  if (beyond > 0)
    printf("checked the overlaps, flank points, crossings and timed releases of %s\n",
           Plural(beyond, "route", "routes").c_str());
  if (s.search.depth > 0)
    printf("search to depth %d: %ld states, %ld actions, %.2f s\n", s.search.depth, tally.states,
           tally.actions, searchSeconds);
  if (tally.reduced > 0)
    printf(
        "partial-order reduction: %ld actions left out, each the other order of two that do "
        "not meet\n",
        tally.reduced);
  if (tally.stopped && Interrupted())
    printf("search interrupted: the report holds what was found so far\n");
  else if (tally.stopped)
    printf("search stopped at %ld states (--max-states %ld): deeper states not checked\n",
           tally.states, s.search.maxStates);
  for (size_t i = 0; i < kept.size(); i++)
    printf("FAIL %s: %s\n  %s%s\n", kept[i].v.rule.c_str(), kept[i].v.what.c_str(),
           written[i].file.c_str(),
           written[i].line ? (":" + std::to_string(written[i].line)).c_str() : "");
  printf("wrote %s/conflicts.txt and %s/report.json\n", out.c_str(), out.c_str());
  if (stoppedBy)
    printf("interrupted: %zu of %zu checks run; the report holds what was found so far\n", checks,
           items.size() + compareFailed.size());
  printf("%zu passed, %zu failed\n", checks - failed, failed);
  if (stoppedBy) {
    fflush(stdout);
    EndBySignal(stoppedBy);
  }
  if (!unconfirmed.empty()) return 2;
  return failed ? 1 : 0;
}
