/*
 * Turns a mistyped script line into a one-line hint. UnknownVerbLine parses the line, looks its
 * first word up in the verb table and, when that fails, asks ClosestVerb for a suggestion, which
 * ranks the known words by Distance. IsHashComment is a separate test on the raw text. No state is
 * kept between calls.
 */
#include "tools/qelco-test/line_hints.h"

#include "ole/front/dispatch.h"
#include "ole/front/lines.h"

#include <algorithm>
#include <cctype>
#include <vector>

const char kHashComment[] = "comments in scripts start with ';'";

namespace {

std::string Lower(const std::string &s) {
  std::string out = s;
  for (char &c : out) c = (char)tolower((unsigned char)c);
  return out;
}

// Edits (insert, delete, change, swap of two neighbours) from a to b.
size_t Distance(const std::string &a, const std::string &b) {
  // d[i][j] is the fewest edits from the first i characters of a to the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap counts as one edit, not two changes: "rouet" to "route" is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

bool IsHashComment(const std::string &line) {
  size_t start = line.find_first_not_of(" \t");
  return start != std::string::npos && line[start] == '#';
}

std::string ClosestVerb(const std::string &word) {
  if (word.empty() || word.size() > 40) return "";
  std::vector<std::string> verbs(std::begin(kLoopWords), std::end(kLoopWords));
  for (int i = 0; i < kVerbChainSize; i++) verbs.push_back(kVerbChain[i].names[0]);
  std::string typed = Lower(word), best;
  // One edit for a short word, two for a longer one; more is another word, not a typo.
  size_t bound = typed.size() <= 4 ? 1 : 2, bestDistance = bound + 1;
  for (const std::string &v : verbs) {
    size_t d = Distance(typed, v);
    // Strictly less, so on a tie the earlier word wins, loop words before table verbs.
    if (d < bestDistance) {
      bestDistance = d;
      best = v;
    }
  }
  if (best.empty()) return "";
  bool lower = false, upper = false;
  for (char c : word) {
    lower |= islower((unsigned char)c) != 0;
    upper |= isupper((unsigned char)c) != 0;
  }
  // ROUET gets its suggestion in capitals; mixed case or no letters keeps the list's spelling.
  if (upper && !lower)
    for (char &c : best) c = (char)toupper((unsigned char)c);
  return best;
}

std::string UnknownVerbLine(const std::string &line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  ParsedLine parsed = ParseLine(text.data());
  // The kind is tested first, so words[0] is read only for a command.
  if (parsed.kind != LineKind::kCommand || FindVerb(parsed.words[0])) return "";
  std::string verb = parsed.words[0], closest = ClosestVerb(verb);
  return "Unknown QELMA command: " + verb +
         (closest.empty() ? "" : " (did you mean " + closest + "?)");
}
