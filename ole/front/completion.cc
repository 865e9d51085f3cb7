#include "ole/front/completion.h"

#include "ole/front/dispatch.h"
#include "platform/portable/ascii.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

#ifndef _WIN32
bool EndsWithNoCase(const std::string &name, const char *suffix) {
  size_t n = strlen(suffix);
  return name.size() >= n && AsciiEqualNoCase(name.data() + name.size() - n, suffix, n);
}
#endif

// The exits of the routes from `signal`, from the simulator's "12-14" route names; every exit
// when it does not list routes (an older simulator).
std::vector<std::string> RouteExits(const std::string &signal, const ElementLister &elements) {
  std::vector<std::string> exits;
  std::vector<std::string> routes = elements("Route");
  if (routes.empty()) return elements("ExitLight");
  for (const std::string &route : routes) {
    size_t dash = route.find('-');
    if (dash != std::string::npos && route.compare(0, dash, signal) == 0)
      exits.push_back(route.substr(dash + 1));
  }
  return exits;
}

bool StartsWith(const std::string &name, const std::string &prefix) {
  return prefix.size() <= name.size() &&
         AsciiEqualNoCase(name.data(), prefix.data(), prefix.size());
}

// `name` in the case of what is typed: lower or upper when the typed letters are all one
// case, as written otherwise.
std::string InTypedCase(std::string name, const std::string &typed) {
  bool lower = false, upper = false;
  for (char c : typed) {
    lower |= islower((unsigned char)c) != 0;
    upper |= isupper((unsigned char)c) != 0;
  }
  if (lower == upper) return name;
  for (char &c : name) c = (char)(lower ? tolower((unsigned char)c) : toupper((unsigned char)c));
  return name;
}

// Element numbers in numeric order ("2" before "12"), relay names by number then letters.
bool NaturalLess(const std::string &a, const std::string &b) {
  size_t da = 0, db = 0;
  while (da < a.size() && isdigit((unsigned char)a[da])) da++;
  while (db < b.size() && isdigit((unsigned char)b[db])) db++;
  if (da != db && da > 0 && db > 0) return da < db;
  int order = a.compare(0, da, b, 0, db);
  if (order != 0) return order < 0;
  return a.compare(da, std::string::npos, b, db, std::string::npos) < 0;
}

}  // namespace

std::vector<std::string> PathCandidates(const std::string &typed) {
  std::vector<std::string> found, other;
#ifndef _WIN32
  size_t slash = typed.rfind('/');
  std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  std::string start = typed.substr(folder.size());
  DIR *d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return found;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name.compare(0, start.size(), start) != 0) continue;
    if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
    struct stat st;
    std::string path = folder + name;
    bool dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (dir)
      found.push_back(path + "/");
    else if (EndsWithNoCase(name, ".qel") || EndsWithNoCase(name, ".lay"))
      found.push_back(path);
    else
      other.push_back(path);
  }
  closedir(d);
  // Scripts, layouts and folders; any file when none of those is there.
  bool onlyFolders = true;
  for (const std::string &f : found) onlyFolders = onlyFolders && f.back() == '/';
  if (onlyFolders) found.insert(found.end(), other.begin(), other.end());
  std::sort(found.begin(), found.end());
#else
  (void)typed;  // no path completion on Windows yet
#endif
  return found;
}

Completion Complete(const std::string &text, const ElementLister &elements) {
  Completion result;
  // A legend or a comment is free text.
  size_t first = text.find_first_not_of(" \t");
  if (first != std::string::npos && StartsWith(text.substr(first), "say")) return result;
  if (text.find(';') != std::string::npos) return result;

  std::vector<std::string> words;  // the complete words before the one being typed
  size_t at = 0;
  for (;;) {
    while (at < text.size() && IsBlank(text[at])) at++;
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) end++;
    if (end == text.size()) break;
    std::string word = text.substr(at, end - at);
    if (!AsciiEqualNoCase(word.c_str(), "qelco")) words.push_back(word);
    at = end;
  }
  result.start = at;
  std::string typed = text.substr(at);

  std::vector<std::string> candidates;
  std::string prefix;  // put back before each candidate ("!" of a VERIFY term)
  if (words.empty()) {
    // Each verb once in its full form; short forms are already short.
    candidates.assign(std::begin(kLoopWords), std::end(kLoopWords));
    for (int i = 0; i < kVerbChainSize; i++) candidates.push_back(kVerbChain[i].names[0]);
  } else {
    int position = (int)words.size();
    if (AsciiEqualNoCase(words[0].c_str(), "verify") && !typed.empty() && typed[0] == '!') {
      prefix = "!";
      typed.erase(0, 1);
    }
    const VerbRow *verb = FindVerb(words[0].c_str());
    for (int i = 0; verb && i < kMaxArgumentSlots && verb->arguments[i].position; i++) {
      const ArgumentSlot &row = verb->arguments[i];
      if (!row.Fits(position)) continue;
      if (row.notAfter && AsciiEqualNoCase(words.back().c_str(), row.notAfter)) continue;
      if (row.onlyAfter && !AsciiEqualNoCase(words.back().c_str(), row.onlyAfter)) continue;
      // File names are as they are: matched and kept in their own letter case.
      if (row.kind == kPath) {
        result.matches = PathCandidates(typed);
        return result;
      }
      if (row.kind == kRouteExits) {
        std::vector<std::string> exits = RouteExits(words[1], elements);
        candidates.insert(candidates.end(), exits.begin(), exits.end());
        continue;
      }
      // After NAME= its values, each with the NAME= before it.
      bool valued = typed.find('=') != std::string::npos;
      for (const char *const *k = row.keywords; *k; k++) {
        const KeywordValues *values = valued ? FindKeywordValues(*k) : nullptr;
        if (!valued) candidates.push_back(*k);
        for (const char *const *v = values ? values->values : nullptr; v && *v; v++)
          candidates.push_back(std::string(*k) + *v);
      }
      if (row.kind) {
        std::vector<std::string> names = elements(row.kind);
        candidates.insert(candidates.end(), names.begin(), names.end());
      }
    }
  }
  for (const std::string &c : candidates)
    if (StartsWith(c, typed)) result.matches.push_back(prefix + InTypedCase(c, typed));
  std::sort(result.matches.begin(), result.matches.end(), NaturalLess);
  result.matches.erase(std::unique(result.matches.begin(), result.matches.end()),
                       result.matches.end());
  return result;
}

std::string CommonPrefix(const std::vector<std::string> &matches) {
  if (matches.empty()) return std::string();
  std::string common = matches[0];
  for (const std::string &m : matches) {
    size_t n = 0;
    while (n < common.size() && n < m.size() && common[n] == m[n]) n++;
    common.resize(n);
  }
  return common;
}
