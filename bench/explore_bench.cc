// The explorer's static work on a large layout: the route and conflict tables derived from a
// layout file (parsed by the loader), and the table written as text. Prints one "name value"
// line a figure, each the median of the runs.
//   explore_bench LAYOUT [RUNS]
#include "tools/explore/rules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: explore_bench LAYOUT [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 5;
  std::vector<double> read, table, text;
  size_t routes = 0, conflicting = 0;
  for (int i = 0; i < runs; i++) {
    explore::Rules rules;
    std::string err;
    auto t0 = std::chrono::steady_clock::now();
    if (!explore::ReadRules(argv[1], &rules, &err)) {
      fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    explore::BuildConflicts(&rules);  // again, alone
    auto t2 = std::chrono::steady_clock::now();
    std::string s = explore::ConflictText(rules);
    auto t3 = std::chrono::steady_clock::now();
    read.push_back(Ms(t0, t1));
    table.push_back(Ms(t1, t2));
    text.push_back(Ms(t2, t3));
    routes = rules.routes.size();
    conflicting = 0;
    for (char c : rules.conflicts) conflicting += c ? 1 : 0;
  }
  printf("routes %zu\nconflicting_ordered_pairs %zu\n", routes, conflicting);
  printf("read_and_table_ms %.3f\ntable_ms %.3f\ntext_ms %.3f\n", Median(read), Median(table),
         Median(text));
  return 0;
}
