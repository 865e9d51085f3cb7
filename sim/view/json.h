// Writing JSON text: the page's snapshot and diffs are built as strings, element by element,
// so that comparing two snapshots is comparing strings.
#ifndef SIM_VIEW_JSON_H
#define SIM_VIEW_JSON_H

#include "platform/portable/json_text.h"

#include <string>
#include <vector>

namespace sim {
namespace view {

// s as a JSON string literal (quotes and escapes; bytes that are not valid UTF-8 become
// U+FFFD so the page always receives valid text).
std::string Quote(const std::string &s);
// A number as JSON: integers without a fraction, others with up to 3 decimals.
std::string Number(double v);
std::string Bool(bool b);
std::string IntList(const std::vector<int> &v);

// One JSON object, built key by key (platform/portable/json_text.h).
using Obj = JsonObject;

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_JSON_H
