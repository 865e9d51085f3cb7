#include "tools/qelco-test/expected_refusal.h"

#include "platform/portable/ascii.h"

namespace {

const char kBlanks[] = " \t\r\n";
const char kWord[] = "refused";
const char kByInterlocking[] = "by interlocking";

std::string Trimmed(const std::string &text) {
  size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(kBlanks) + 1 - begin);
}

bool NoCaseEqual(const std::string &a, const char *b) { return AsciiEqualNoCase(a.c_str(), b); }

}  // namespace

bool ExpectsRefusal(const std::string &line, ExpectedRefusal *expected) {
  *expected = ExpectedRefusal();
  size_t start = line.find_first_not_of(kBlanks);
  // The line rules read "say" at the start of a line as a remark, semicolons and all.
  if (start == std::string::npos || NoCaseEqual(line.substr(start, 3), "say")) return false;
  size_t semicolon = line.find(';');
  if (semicolon == std::string::npos) return false;
  std::string comment = Trimmed(line.substr(semicolon + 1));
  size_t n = sizeof kWord - 1;
  if (comment.size() < n || !NoCaseEqual(comment.substr(0, n), kWord)) return false;
  std::string rest = comment.substr(n);
  size_t by = sizeof kByInterlocking - 1;
  if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) {
    std::string after = Trimmed(rest);
    if (after.size() < by || !NoCaseEqual(after.substr(0, by), kByInterlocking)) return false;
    rest = Trimmed(after.substr(by));
    if (!rest.empty() && rest[0] != ':') return false;  // "; refused by interlockings"
    expected->byInterlocking = true;
  }
  if (rest.empty()) return true;
  if (rest[0] != ':') return false;  // "; refused because ..." is an ordinary comment
  expected->message = Trimmed(rest.substr(1));
  return true;
}
