// A simulator's recording, as qelco-test --from-record reads it: any bytes either make a
// scenario or are refused with a file:line, never a crash.
#include "tools/qelco-test/record_scenario.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  ScenarioStyle style;
  style.strict = size % 2 == 1;
  style.folder = "/work";
  std::string scenario, err;
  ScenarioFromRecord(text, "r.jsonl", style, &scenario, &err);
  return 0;
}
