// The control table reader on any text: a refusal names the file and line; an accepted table
// is then held against examples/station.lay (an overlap, flank points, a diamond; the fuzzer
// runs from the source folder, as scripts/fuzz.sh runs it), its rules built and the table
// the layout implies written, so no table that reads can break the comparison.
#include "tools/explore/table.h"
#include "tools/explore/table_check.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size), err;
  explore::Table table;
  if (!explore::ParseTable(text, "fuzz.csv", &table, &err)) {
    if (err.compare(0, 9, "fuzz.csv:") != 0) __builtin_trap();
    return 0;
  }
  static explore::Rules layout;
  static bool read = explore::ReadRules("examples/station.lay", &layout, &err);
  if (!read) __builtin_trap();
  explore::TableComparison found = explore::CompareTable(layout, table);
  for (const explore::TableFinding &f : found.findings)
    if (f.what.empty() || f.lines.size() > 10 || f.check >= found.checks) __builtin_trap();
  explore::Rules rules = explore::TableRules(layout, table);
  for (size_t a = 0; a < rules.routes.size(); a++)
    if (rules.Conflict((int)a, (int)a)) __builtin_trap();
  explore::TableText(rules);
  return 0;
}
