// A layout held against its control table: the differences the two texts show (a route one
// has and the other lacks, points, tracks, conflicts, approach locking, the time release),
// each with a scenario wherever behaviour shows it; and the rules the table gives, for the
// checks and the search to drive the interlocking by.
#ifndef TOOLS_EXPLORE_TABLE_CHECK_H
#define TOOLS_EXPLORE_TABLE_CHECK_H

#include "tools/explore/driver.h"
#include "tools/explore/rules.h"
#include "tools/explore/table.h"

#include <string>
#include <vector>

namespace explore {

struct TableFinding {
  std::string rule;  // "table-points", "table-conflict", ...
  std::string name;  // the scenario's file name without .qel
  std::string what;  // one sentence, naming the row
  int line = 0;      // the row's line in the table; 0 for a route of the layout alone
  int check = 0;     // the comparison it fails: a row, or a route of the layout without one
  // The scenario after its LOAD line: it fails on the layout as drafted and passes once the
  // layout matches the table. Empty when behaviour cannot show the difference.
  std::vector<std::string> lines;
};

struct TableComparison {
  std::vector<TableFinding> findings;
  int checks = 0;  // the table's rows and the layout's routes that have none
};

// Compares the layout's rules, as its file gives them, with the table.
TableComparison CompareTable(const Rules &layout, const Table &table);

// The rules the table gives, over the layout's sections, switches, signals and exits: its
// rows as the routes (a row naming an element the layout lacks is left out), the conflicts it
// names and those of one signal, and each signal's approach locking as its rows give it.
Rules TableRules(const Rules &layout, const Table &table);

// Runs a finding's scenario on the simulator, as qelco-test would: true when it fails there
// (a line refused that should be carried out or the other way, or a VERIFY that does not
// hold), as it must on the layout as drafted.
bool ScenarioFails(Driver &driver, const std::string &layout,
                   const std::vector<std::string> &lines);

// The table the layout implies, as CSV: for adopting an existing layout, to be checked
// against the signalling plan by a person.
std::string TableText(const Rules &layout);

}  // namespace explore

#endif  // TOOLS_EXPLORE_TABLE_CHECK_H
