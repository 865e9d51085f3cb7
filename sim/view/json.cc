#include "sim/view/json.h"

#include "platform/portable/json_text.h"

#include <cmath>
#include <cstdio>

namespace sim {
namespace view {

std::string Quote(const std::string &s) { return JsonString(s); }

std::string Number(double v) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(v)) return "0";
  char buf[40];
  // So 3 gives "3" and 2.5 gives "2.500"; the trailing zeros stay.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    snprintf(buf, sizeof buf, "%.0f", v);
  else
    snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// {1, 2} gives "[1,2]" and an empty vector "[]".
std::string IntList(const std::vector<int> &v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); i++) {
    if (i) out += ",";
    out += std::to_string(v[i]);
  }
  return out + "]";
}

}  // namespace view
}  // namespace sim
