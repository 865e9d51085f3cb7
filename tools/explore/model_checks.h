// The checks of pairs of routes, each with every third route beside it, run on the model in a
// child process of the worker: a fault of the model that brings it down ends the child, not
// the worker. The worker sends the child one item at a time and reads back what it found, each
// finding with the line its scenario fails at on the model; the worker then runs the scenario
// on the simulator, and only a finding that fails there at the same line is reported.
#ifndef TOOLS_EXPLORE_MODEL_CHECKS_H
#define TOOLS_EXPLORE_MODEL_CHECKS_H

#include "tools/explore/checks.h"

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace explore {

struct ModelFinding {
  Violation v;
  int line = -1;  // as FailingLine gives it, on the model
};

class ModelChecks {
 public:
  ModelChecks(const Rules &rules, const RelayMap &relays, const SearchSettings &settings)
      : rules_(rules), relays_(relays), settings_(settings) {}
  ~ModelChecks();
  ModelChecks(const ModelChecks &) = delete;
  ModelChecks &operator=(const ModelChecks &) = delete;

  // Runs the item on the model: what it found, and the third routes it tried. False when the
  // child could not be started or went down on the item (a fresh one is started for the next).
  bool Run(const Item &item, std::vector<ModelFinding> *found, long *triples);

 private:
  bool Start();
  void Stop();
  const Rules &rules_;
  const RelayMap &relays_;
  SearchSettings settings_;
  pid_t child_ = -1;
  FILE *to_ = nullptr, *from_ = nullptr;
};

// Where a scenario (its lines after the LOAD) does not go as its lines want, each carried out
// unless marked refused: 0 for the LOAD, i + 1 for lines[i]; -1 when every line goes so.
int FailingLine(Driver &driver, const std::string &layout, const std::vector<std::string> &lines);

}  // namespace explore

#endif  // TOOLS_EXPLORE_MODEL_CHECKS_H
