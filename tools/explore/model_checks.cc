#include "tools/explore/model_checks.h"

#include "tools/explore/model.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace explore {

namespace {

std::string OneLine(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

bool ReadLine(FILE *f, std::string *line) {
  line->clear();
  for (int c; (c = getc(f)) != EOF;) {
    if (c == '\n') return true;
    *line += (char)c;
  }
  return false;
}

}  // namespace

int FailingLine(Driver &driver, const std::string &layout, const std::vector<std::string> &lines) {
  if (driver.Run("LOAD " + layout) != CommandOutcome::kRan) return 0;
  for (size_t i = 0; i < lines.size(); i++) {
    size_t mark = lines[i].find("   ; refused");
    bool refused = mark != std::string::npos;
    if ((driver.Run(lines[i].substr(0, mark)) == CommandOutcome::kRan) == refused)
      return (int)i + 1;
  }
  return -1;
}

// The child: items as "KIND A B" lines, answered with each finding ("V" with its failing
// line, rule, name and sentence, then an "L" line a scenario line), the thirds tried ("T")
// and "D" once the item is done.
class ModelServer {
 public:
  static void Serve(int in, int out, const Rules &rules, const RelayMap &relays,
                    const SearchSettings &settings) {
    FILE *from = fdopen(in, "r"), *to = fdopen(out, "w");
    if (!from || !to) _exit(1);
    Model model(relays);
    Checker c(model, rules, relays, settings);
    std::string request;
    while (ReadLine(from, &request)) {
      int kind = 0, a = 0, b = 0;
      if (sscanf(request.c_str(), "%d %d %d", &kind, &a, &b) != 3) _exit(1);
      size_t before = c.found.size();
      long triples = c.tally.triples;
      c.Dispatch({(Item::Kind)kind, a, b});
      std::string text;
      for (size_t i = before; i < c.found.size(); i++) {
        const Violation &v = c.found[i];
        text += "V\t" + std::to_string(FailingLine(model.driver(), rules.path, v.lines)) + "\t" +
                v.rule + "\t" + v.name + "\t" + OneLine(v.what) + "\n";
        for (const std::string &line : v.lines) text += "L " + OneLine(line) + "\n";
      }
      text += "T " + std::to_string(c.tally.triples - triples) + "\nD\n";
      if (fputs(text.c_str(), to) < 0 || fflush(to) != 0) _exit(1);
    }
    _exit(0);  // leaves the worker's connection and objects alone
  }
};

bool ModelChecks::Start() {
  int down[2], up[2];
  if (pipe(down) != 0) return false;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    // Goes with the worker, however the worker ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(down[1]);
    close(up[0]);
    ModelServer::Serve(down[0], up[1], rules_, relays_, settings_);
  }
  close(down[0]);
  close(up[1]);
  child_ = pid;
  to_ = fdopen(down[1], "w");
  from_ = fdopen(up[0], "r");
  if (to_ && from_) return true;
  if (to_)
    fclose(to_);
  else
    close(down[1]);
  if (from_)
    fclose(from_);
  else
    close(up[0]);
  to_ = from_ = nullptr;
  Stop();
  return false;
}

void ModelChecks::Stop() {
  if (to_) fclose(to_);
  if (from_) fclose(from_);
  to_ = from_ = nullptr;
  if (child_ > 0) {
    kill(child_, SIGKILL);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

ModelChecks::~ModelChecks() { Stop(); }

bool ModelChecks::Run(const Item &item, std::vector<ModelFinding> *found, long *triples) {
  if (child_ < 0 && !Start()) return false;
  std::string request =
      std::to_string((int)item.kind) + " " + std::to_string(item.a) + " " + std::to_string(item.b);
  if (fprintf(to_, "%s\n", request.c_str()) < 0 || fflush(to_) != 0) {
    Stop();
    return false;
  }
  for (std::string line; ReadLine(from_, &line);) {
    if (line == "D") return true;
    if (line.compare(0, 2, "T ") == 0) {
      *triples += atol(line.c_str() + 2);
    } else if (line.compare(0, 2, "L ") == 0 && !found->empty()) {
      found->back().v.lines.push_back(line.substr(2));
    } else if (line.compare(0, 2, "V\t") == 0) {
      std::vector<std::string> fields;
      for (size_t at = 2;;) {
        size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      if (fields.size() != 4) break;
      ModelFinding f;
      f.line = atoi(fields[0].c_str());
      f.v.rule = fields[1];
      f.v.name = fields[2];
      f.v.what = fields[3];
      found->push_back(f);
    }
  }
  // The child went down on this item (or spoke out of turn): what it said of it is dropped.
  found->clear();
  Stop();
  return false;
}

}  // namespace explore
