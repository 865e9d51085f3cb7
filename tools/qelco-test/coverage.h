// Interlocking coverage over a run: for each layout the scenarios loaded (told apart by the
// digest of its text), every item the simulator counts and the first scenario and line that
// covered it. Records from separate runs (shards) merge into what one run would give.
#ifndef TOOLS_QELCO_TEST_COVERAGE_H
#define TOOLS_QELCO_TEST_COVERAGE_H

#include <string>
#include <vector>

struct CoverageItem {
  std::string kind;      // routes, switches, tracks, signals, exits, relays
  std::string element;   // "12-14", "3", "12HR"
  std::string what;      // set, cancelled, released, refused; N, R, refused; train, hand;
                         // an aspect; lit, pressed; picked, dropped
  std::string scenario;  // the first scenario that covered it; empty: never covered
  std::string line;      // its place there, "file:line"
  long seq = 0;          // the order of that place in the scenario's run
  std::string why;       // of an item no run can cover: what in the layout rules it out
  bool covered() const { return !scenario.empty(); }
};

struct LayoutCoverage {
  std::string path;      // as the first scenario that loaded it named it
  std::string digest;    // of the file's text
  std::string scenario;  // that first scenario
  std::vector<CoverageItem> items;
  // What the layout rules out (a route relay of a track in no route, a DR of a signal that
  // can never clear, ...): listed once, apart, and counted in no figure and by no gate.
  std::vector<CoverageItem> uncoverable;
};

struct CoverageSet {
  std::vector<LayoutCoverage> layouts;  // sorted by path, then digest
};

// Adds what the simulator recorded during `scenario` (the text of its CoverageReport).
bool AddSimulatorRecord(const std::string &scenario, const std::string &record, CoverageSet *set,
                        std::string *err);
// Adds every layout and item of `from`, keeping for each item the earliest covering place.
void MergeCoverage(const CoverageSet &from, CoverageSet *into);

// The coverage file (docs/scenarios.md), and reading one back.
std::string CoverageJson(const CoverageSet &set);
bool ReadCoverageJson(const std::string &text, CoverageSet *set, std::string *err);

// The lines printed at the end of a run: per layout the counts, then what was never covered.
std::string CoverageSummary(const CoverageSet &set);

// --fail-under KIND=PERCENT: a kind above, or `all`, and the least share of its items covered.
struct CoverageGate {
  std::string kind;
  double percent = 0;
};
bool ParseCoverageGate(const std::string &text, CoverageGate *gate);
// The KINDs a gate may name: each kind of item, then all.
std::vector<std::string> CoverageGateKinds();
// One line for each gate the set falls short of.
std::vector<std::string> CoverageShortfalls(const CoverageSet &set,
                                            const std::vector<CoverageGate> &gates);

// One self-contained HTML page: the counts, the items never covered, and each layout's
// schematic with its tracks, switches and signals drawn by how much of them was covered.
std::string CoverageHtml(const CoverageSet &set);

#endif  // TOOLS_QELCO_TEST_COVERAGE_H
