#include "tools/qelco-test/selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char *const kNames[] = {
    "suite/route_12.qel", "suite/branch/route_14.qel", "suite/branch_left.qel",
    "suite/switch_3.qel", "suite/slow/train_runs.qel",
};

// The names a run of -k expressions selects, in the order of kNames.
std::string Selected(const std::vector<std::string> &expressions) {
  Selection s;
  std::string err, out;
  for (const std::string &e : expressions)
    if (!s.Add(e, &err)) return "error: " + err;
  for (const char *name : kNames)
    if (s.Selects(name)) out += std::string(out.empty() ? "" : " ") + name;
  return out;
}

TEST(Selection, WordsGlobsAndExpressions) {
  const struct {
    std::vector<std::string> k;
    const char *selected;
  } kCases[] = {
      {{},
       "suite/route_12.qel suite/branch/route_14.qel suite/branch_left.qel "
       "suite/switch_3.qel suite/slow/train_runs.qel"},
      // A word is a part of the name, letter case and all.
      {{"route"}, "suite/route_12.qel suite/branch/route_14.qel"},
      {{"Route"}, ""},
      {{"branch"}, "suite/branch/route_14.qel suite/branch_left.qel"},
      // A pattern matches the name or a tail of its path, with or without .qel.
      {{"branch_*"}, "suite/branch_left.qel"},
      {{"route_1?"}, "suite/route_12.qel suite/branch/route_14.qel"},
      {{"*/route_*"}, "suite/route_12.qel suite/branch/route_14.qel"},
      {{"branch/*"}, "suite/branch/route_14.qel"},
      {{"suite/route_1[0-3].qel"}, "suite/route_12.qel"},
      {{"ranch_*"}, ""},  // a tail starts after a '/'
      // Several -k: what any of them selects.
      {{"switch", "train"}, "suite/switch_3.qel suite/slow/train_runs.qel"},
      {{"route", "route_12"}, "suite/route_12.qel suite/branch/route_14.qel"},
      // and, or, not, parentheses; not binds tighter than and, and than or.
      {{"route and not branch"}, "suite/route_12.qel"},
      {{"not slow and not route"}, "suite/branch_left.qel suite/switch_3.qel"},
      {{"switch or train and slow"}, "suite/switch_3.qel suite/slow/train_runs.qel"},
      {{"(switch or route) and 1"}, "suite/route_12.qel suite/branch/route_14.qel"},
      {{"not (route or branch)"}, "suite/switch_3.qel suite/slow/train_runs.qel"},
      {{"not not switch"}, "suite/switch_3.qel"},
      {{"branch_* or switch_*"}, "suite/branch_left.qel suite/switch_3.qel"},
      {{"nothing"}, ""},
      // Expressions that do not parse.
      {{""}, "error: an empty expression"},
      {{"route and"}, "error: it ends where a word is expected"},
      {{"and route"}, "error: unexpected 'and'"},
      {{"(route"}, "error: a '(' is not closed"},
      {{"route)"}, "error: unexpected ')'"},
      {{"route switch"}, "error: unexpected 'switch'"},
      {{"route", "or"}, "error: unexpected 'or'"},
  };
  for (const auto &c : kCases) {
    std::string k;
    for (const std::string &e : c.k) k += " -k '" + e + "'";
    EXPECT_EQ(Selected(c.k), c.selected) << k;
  }
}

}  // namespace
