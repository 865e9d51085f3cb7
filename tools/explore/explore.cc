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

// Counts from an arbitrary point, so only differences mean anything; a change of the time of day
// does not disturb them.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What one worker found, as it hands it to the parent.
struct Found {
  // Index into the list of work items, by which the parent orders the findings and counts failed
  // items.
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

// The result file holds one record a line with tabs between fields, so a newline or tab inside a
// text would split its record.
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
  // Each run of other characters becomes one dash, and none is left at either end: "Conflict 1-3/"
  // gives "conflict-1-3". A name without a letter or digit becomes "violation", so the result is
  // never empty.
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
  // Makes each prefix in turn: for a/b/c these are a, a/b and a/b/c. Starting at 1 keeps the
  // leading slash of an absolute path from yielding an empty name.
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *err = "cannot make the folder " + part + ": " + strerror(errno);
      return false;
    }
  }
  // EEXIST is also what mkdir gives when a plain file has that name, so the final path is tested
  // for being a folder.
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

// What one exploration works from.
struct Plan {
  ExploreSettings settings;  // as given, with the jobs it runs and its file of state keys
  Rules rules;               // the layout's, or the control table's
  TableComparison compared;  // the layout held against the table
  std::string out;           // the folder it writes in
  std::string keys;          // where a shard writes the keys of the states it reached
  std::vector<Item> items;   // this run's share of the checks
};

// Reads the layout (and the table), makes the folder to write in and picks this run's items.
bool MakePlan(const ExploreSettings &s, Plan *p, std::string *err) {
  if (!ReadRules(s.layout, &p->rules, err)) return false;
  // With a control table the rules are the table's, once the layout is held against it.
  if (!s.table.empty()) {
    Table table;
    if (!ReadTable(s.table, &table, err)) return false;
    p->compared = CompareTable(p->rules, table);
    p->rules = TableRules(p->rules, table);
  }
  if (s.layout.find_first_of(" \t;") != std::string::npos) {
    *err = "a scenario line cannot load a layout whose path holds a blank or ';': " + s.layout;
    return false;
  }
  p->out = s.out;
  if (p->out.empty()) {
    size_t slash = s.layout.rfind('/');
    p->out =
        (slash == std::string::npos ? std::string() : s.layout.substr(0, slash + 1)) + "explore";
  }
  if (!MakeFolder(p->out, err)) return false;

  p->items = WorkItems(p->rules);
  // A shard runs the search (its part of it) and its part of the checks.
  if (s.search.shardCount > 1)
    p->items = ShardItems(p->rules, p->items, s.search.shardIndex, s.search.shardCount);
  p->settings = s;
  p->settings.jobs = std::max(1, std::min(s.jobs, (int)p->items.size()));
  p->keys = p->out + "/" + kStateKeysFile;
  if (s.search.shardCount > 1) {
    unlink(p->keys.c_str());
    if (s.search.depth > 0) p->settings.search.keysFile = p->keys;
  }
  return true;
}

// What the workers reported, and how the run of them ended.
struct Ran {
  std::vector<WorkerResult> results;  // one a worker
  double seconds = 0;                 // from the first worker's start to the last one's end
  int stoppedBy = 0;                  // the signal that interrupted the run, or 0
};

// Runs the workers and reads what each found. An interrupt (Ctrl-C) tells them to end where
// they are and report; a second ends the run at once, by that signal.
bool RunWorkers(const Plan &p, Ran *ran, std::string *err) {
  const ExploreSettings &s = p.settings;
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
  for (int w = 0; w < s.jobs; w++) {
    homes.push_back(std::make_unique<PrivateHome>(s.registry));
    if (!homes.back()->ok()) {
      *err = "cannot make a private OLE_HOME";
      return false;
    }
    const std::string home = homes.back()->path();
    pid_t pid = group.Start([&] { return Worker(s, p.rules, p.items, w, home, p.compared); }, home);
    if (pid < 0) {
      *err = std::string("cannot start a worker: ") + strerror(errno);
      return false;
    }
    live.insert(pid);
  }
  while (!live.empty()) {
    int sig = group.Wait(ran->stoppedBy ? 0.2 : -1);
    if (WorkerGroup::EndsTheRun(sig) && ran->stoppedBy == 0) ran->stoppedBy = sig, sig = 0;
    if (ran->stoppedBy && sig == 0) {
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
  ran->results.resize(s.jobs);
  for (int w = 0; w < s.jobs; w++)
    if (!ReadResult(homes[w]->path() + "/" + kResultFile, &ran->results[w]))
      ran->results[w].error = "a worker ended without its result";
  ran->seconds = Now() - start;
  homes.clear();  // ends any simulator left and removes the homes
  for (const WorkerResult &r : ran->results)
    if (!r.error.empty()) {
      *err = "exploring " + s.layout + ": " + r.error;
      return false;
    }
  return true;
}

// What the workers found, put together as one process would have found it.
struct Findings {
  std::vector<Found> kept;          // each violation once: the table's, then the items' in order
  std::vector<bool> itemFailed;     // by item
  std::vector<bool> compareFailed;  // by check of the layout against the table
  Tally tally;
  double searchSeconds = 0;
  std::vector<std::string> unconfirmed;  // what the simulator did not show of the model's
  size_t ran = 0;                        // items done
};

Findings Gather(const std::vector<WorkerResult> &results, Plan *p) {
  Findings f;
  // Every violation once, in the order of the items.
  std::vector<Found> all;
  for (const WorkerResult &r : results) {
    f.unconfirmed.insert(f.unconfirmed.end(), r.unconfirmed.begin(), r.unconfirmed.end());
    all.insert(all.end(), r.found.begin(), r.found.end());
    f.tally.states += r.tally.states;
    f.tally.actions += r.tally.actions;
    f.tally.reduced += r.tally.reduced;
    f.tally.triples += r.tally.triples;
    f.tally.stopped = f.tally.stopped || r.tally.stopped;
    f.searchSeconds += r.searchSeconds;
    f.ran += r.ran;
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Found &a, const Found &b) { return a.item < b.item; });
  f.itemFailed.assign(p->items.size(), false);
  // A scenario of the table's that passes on the layout as drafted does not show its
  // difference: the finding stands, with the table's line in place of the scenario.
  std::vector<TableFinding> &findings = p->compared.findings;
  for (const WorkerResult &r : results)
    for (size_t k : r.unshown)
      if (k < findings.size()) {
        findings[k].lines.clear();
        findings[k].what += " (no scenario: this simulator does not show it)";
      }
  // The table's findings first, each as a check of its own after the items.
  f.compareFailed.assign((size_t)p->compared.checks, false);
  for (const TableFinding &t : findings) {
    f.compareFailed[(size_t)t.check] = true;
    f.kept.push_back({p->items.size() + (size_t)t.check, {t.rule, t.name, t.what, t.lines}});
  }
  for (const Found &one : all) {
    f.itemFailed[one.item] = true;
    bool dup = false;
    for (const Found &k : f.kept) dup = dup || FileName(k.v.name) == FileName(one.v.name);
    if (!dup) f.kept.push_back(one);
  }
  return f;
}

// Where a violation is shown: its scenario and the line that fails, or the table's row.
struct Written {
  std::string file;
  int line;
};

// Writes each violation that a behaviour shows as a failing scenario, in place of those an
// earlier exploration wrote.
bool WriteScenarios(const Plan &p, const std::vector<Found> &kept, std::vector<Written> *written,
                    std::string *err) {
  const ExploreSettings &s = p.settings;
  RemoveOldScenarios(p.out);
  for (const Found &f : kept) {
    if (f.v.lines.empty()) {  // a difference no behaviour shows: the table's row says it
      int row = 0;
      for (const TableFinding &t : p.compared.findings) row = t.name == f.v.name ? t.line : row;
      written->push_back({row ? s.table : s.layout, row});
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
    std::string file = p.out + "/" + FileName(f.v.name) + ".qel";
    if (!WriteText(file, text, err)) return false;
    written->push_back({file, line});
  }
  return true;
}

// The figures the report and the summary give.
struct Counts {
  size_t pairs = 0, conflicting = 0;  // ordered pairs of routes, and those that conflict
  size_t locked = 0;                  // signals approach locked
  size_t checks = 0, failed = 0;
  // What every shard checks alike (the search, the table's rows), for a merge to count once.
  size_t sharedChecks = 0, sharedFailed = 0;
};

Counts Count(const Plan &p, const Findings &f, bool interrupted) {
  Counts c;
  const Rules &rules = p.rules;
  for (size_t a = 0; a < rules.routes.size(); a++)
    for (size_t b = 0; b < rules.routes.size(); b++)
      if (a != b) {
        c.pairs++;
        if (rules.Conflict((int)a, (int)b)) c.conflicting++;
      }
  for (const SignalRule &g : rules.signals) c.locked += g.approachLocked ? 1 : 0;
  c.checks = (interrupted ? f.ran : p.items.size()) + f.compareFailed.size();
  for (bool failed : f.itemFailed) c.failed += failed ? 1 : 0;
  for (bool failed : f.compareFailed) c.failed += failed ? 1 : 0;
  c.sharedChecks = f.compareFailed.size();
  for (bool failed : f.compareFailed) c.sharedFailed += failed ? 1 : 0;
  for (size_t i = 0; i < p.items.size(); i++)
    if (p.items[i].kind == Item::kSearch) {
      c.sharedChecks++;
      c.sharedFailed += f.itemFailed[i] ? 1 : 0;
    }
  return c;
}

// report.json: the routes and their conflicts, the figures, and each violation. Scripts read
// it a line at a time, so each figure keeps a line of its own.
std::string ReportJson(const Plan &p, const Findings &f, const Counts &c,
                       const std::vector<Written> &written, double seconds) {
  const ExploreSettings &s = p.settings;
  const Rules &rules = p.rules;
  JsonWriter w(JsonWriter::kSpaced);
  w.BeginObject(JsonWriter::kBlock).Key("layout").String(s.layout);
  w.Key("routes").BeginArray(JsonWriter::kBlock);
  for (size_t r = 0; r < rules.routes.size(); r++) {
    const RouteRule &rt = rules.routes[r];
    w.BeginObject().Key("name").String(rules.RouteName((int)r));
    w.Key("signal").Int(rules.signals[rt.signal].number);
    w.Key("exit").Int(rules.exits[rt.exit].number);
    w.Key("sections").BeginArray();
    for (int section : rt.sections) w.Int(rules.sections[section].number);
    w.End().Key("switches").BeginArray();
    for (const auto &sw : rt.switches)
      w.String(std::to_string(rules.switches[sw.sw].number) + (sw.reverse ? "R" : "N"));
    w.End().Key("conflicts").BeginArray();
    for (size_t b = 0; b < rules.routes.size(); b++)
      if (b != r && rules.Conflict((int)r, (int)b)) w.String(rules.RouteName((int)b));
    w.End().End();
  }
  if (rules.routes.empty()) w.Break(2);  // as the report has always closed an empty list
  w.End();
  w.Key("pairs").Int((long long)c.pairs).Key("conflicting_pairs").Int((long long)c.conflicting);
  w.Key("depth").Int(s.search.depth);
  w.Key("states").Int(f.tally.states).Key("actions").Int(f.tally.actions);
  w.Key("reduced").Int(f.tally.reduced).Key("stopped").Bool(f.tally.stopped);
  w.Key("search_seconds").Fixed(f.searchSeconds, 6).Key("seconds").Fixed(seconds, 3);
  w.Key("checks").Int((long long)c.checks).Key("failed").Int((long long)c.failed);
  w.Key("not_reproduced").Int((long long)f.unconfirmed.size());
  w.Key("shard").String(std::to_string(s.search.shardIndex) + "/" +
                        std::to_string(s.search.shardCount));
  w.Key("shared_checks").Int((long long)c.sharedChecks);
  w.Key("shared_failed").Int((long long)c.sharedFailed);
  w.Key("triples").Int(f.tally.triples);
  // Beside the report, for a merge to count the states two shards reach once.
  if (!s.search.keysFile.empty() && access(p.keys.c_str(), R_OK) == 0)
    w.Key("state_keys").String(kStateKeysFile);
  w.Key("violations").BeginArray(JsonWriter::kBlock);
  for (size_t i = 0; i < f.kept.size(); i++) {
    w.BeginObject().Key("rule").String(f.kept[i].v.rule).Key("what").String(f.kept[i].v.what);
    w.Key("file").String(written[i].file).Key("line").Int(written[i].line).End();
  }
  w.End().End();
  return w.Text() + "\n";
}

// What the run checked and found, on standard output; the model's findings the simulator did
// not show on standard error.
void PrintSummary(const Plan &p, const Findings &f, const Counts &c,
                  const std::vector<Written> &written, bool interrupted) {
  const ExploreSettings &s = p.settings;
  const Rules &rules = p.rules;
  // A finding of the model that the simulator does not show is the explorer's own fault: the
  // search did not check this simulator, and the run says so by its status.
  for (const std::string &u : f.unconfirmed)
    fprintf(stderr,
            "qelco-test: the simulator does not show what its model in qelco-test did (search "
            "with --on-simulator): %s\n",
            u.c_str());
  size_t routes = rules.routes.size();
  printf("explore %s: %s, %s (%zu conflicting), %s (%zu approach locked)\n", s.layout.c_str(),
         Plural(routes, "route", "routes").c_str(),
         Plural(c.pairs, "ordered pair", "ordered pairs").c_str(), c.conflicting,
         Plural(rules.signals.size(), "signal", "signals").c_str(), c.locked);
  if (!s.table.empty())
    printf("rules from the table %s: each row compared with the layout, %s\n", s.table.c_str(),
           Plural(p.compared.findings.size(), "difference", "differences").c_str());
  printf(
      "checked every route alone, every ordered pair, a train over each route, a cancel with "
      "a train approaching each route, every switch alone\n");
  size_t beyond = 0;
  for (size_t r = 0; r < routes; r++) beyond += HasBeyond(rules, (int)r) ? 1 : 0;
  if (beyond > 0)
    printf("checked the overlaps, flank points, crossings and timed releases of %s\n",
           Plural(beyond, "route", "routes").c_str());
  const Tally &tally = f.tally;
  if (s.search.depth > 0)
    printf("search to depth %d: %ld states, %ld actions, %.2f s\n", s.search.depth, tally.states,
           tally.actions, f.searchSeconds);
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
  for (size_t i = 0; i < f.kept.size(); i++)
    printf("FAIL %s: %s\n  %s%s\n", f.kept[i].v.rule.c_str(), f.kept[i].v.what.c_str(),
           written[i].file.c_str(),
           written[i].line ? (":" + std::to_string(written[i].line)).c_str() : "");
  printf("wrote %s/conflicts.txt and %s/report.json\n", p.out.c_str(), p.out.c_str());
  if (interrupted)
    printf("interrupted: %zu of %zu checks run; the report holds what was found so far\n", c.checks,
           p.items.size() + f.compareFailed.size());
  printf("%zu passed, %zu failed\n", c.checks - c.failed, c.failed);
}

}  // namespace

int RunExplore(const ExploreSettings &settings) {
  Plan plan;
  Ran ran;
  std::string err;
  if (!MakePlan(settings, &plan, &err) || !RunWorkers(plan, &ran, &err)) return CannotRun(err);
  Findings found = Gather(ran.results, &plan);
  std::vector<Written> written;
  if (!WriteScenarios(plan, found.kept, &written, &err) ||
      !WriteText(plan.out + "/conflicts.txt", ConflictText(plan.rules), &err))
    return CannotRun(err);
  bool interrupted = ran.stoppedBy != 0;
  Counts counts = Count(plan, found, interrupted);
  if (!WriteText(plan.out + "/report.json", ReportJson(plan, found, counts, written, ran.seconds),
                 &err))
    return CannotRun(err);
  PrintSummary(plan, found, counts, written, interrupted);
  if (interrupted) {
    fflush(stdout);
    EndBySignal(ran.stoppedBy);
  }
  if (!found.unconfirmed.empty()) return 2;
  return counts.failed ? 1 : 0;
}
