/*
 * Gets scenario times out of an earlier run's report or state file and splits scenarios into
 * shards by them. ReadDurations loads the file, and ParseDurations picks the format by the first
 * character that is not blank: '<' means JUnit, which is scanned for testcase tags without a full
 * XML parser. Times are keyed by name, so they serve TakeTimedShard only where that key equals
 * Scenario::name.
 */
#include "tools/qelco-test/durations.h"

#include "platform/files.h"
#include "platform/portable/numbers.h"
#include "tools/qelco-test/run_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <sstream>

namespace {

// XML character references and the five named entities, as a JUnit writer uses them.
std::string XmlUnescape(const std::string &text) {
  static const struct {
    const char *name;
    char c;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    bool done = false;
    for (const auto &n : kNamed)
      if (text.compare(i + 1, strlen(n.name), n.name) == 0) {
        out += n.c;
        // Stops on the entity's ';', which the loop's own i++ then passes.
        i += strlen(n.name);
        done = true;
        break;
      }
    size_t semi = text.find(';', i);
    if (!done && i + 2 < text.size() && text[i + 1] == '#' && semi != std::string::npos) {
      bool hex = text[i + 2] == 'x';
      // "&#233;" gives 0xE9, written below as the UTF-8 bytes C3 A9; strtoul stops at the ';'.
      unsigned long cp = strtoul(text.c_str() + i + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
      if (cp < 0x80) {
        out += (char)cp;
      } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
      } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
      }
      i = semi;
      done = true;
    }
    if (!done) out += '&';
  }
  return out;
}

// The attributes of the start tag whose name ends at `at`, up to its '>'.
std::map<std::string, std::string> Attributes(const std::string &xml, size_t at) {
  std::map<std::string, std::string> attrs;
  while (at < xml.size() && xml[at] != '>') {
    size_t eq = xml.find('=', at);
    size_t close = xml.find('>', at);
    // An '=' beyond the '>' belongs to a later tag. A '>' inside a quoted value does not end the
    // tag, as `at` jumps past the closing quote.
    if (eq == std::string::npos || eq > close) break;
    size_t nameStart = at;
    while (nameStart < eq && isspace((unsigned char)xml[nameStart])) nameStart++;
    size_t nameEnd = eq;
    while (nameEnd > nameStart && isspace((unsigned char)xml[nameEnd - 1])) nameEnd--;
    size_t quote = xml.find_first_of("\"'", eq);
    if (quote == std::string::npos) break;
    size_t end = xml.find(xml[quote], quote + 1);
    if (end == std::string::npos) break;
    attrs[xml.substr(nameStart, nameEnd - nameStart)] =
        XmlUnescape(xml.substr(quote + 1, end - quote - 1));
    at = end + 1;
  }
  return attrs;
}

void ParseJUnit(const std::string &xml, Durations *times) {
  for (size_t at = 0; (at = xml.find("<testcase", at)) != std::string::npos;) {
    at += strlen("<testcase");
    // Passes over longer tag names that merely begin with testcase, and a tag with no attributes.
    if (at < xml.size() && !isspace((unsigned char)xml[at])) continue;
    std::map<std::string, std::string> a = Attributes(xml, at);
    // The reference stays valid when a["time"] adds an entry, since std::map does not move its
    // elements.
    const std::string &name = a.count("file") ? a["file"] : a["name"];
    double seconds = 0;
    if (name.empty() || !ReadFiniteDouble(a["time"], &seconds) || seconds < 0) continue;
    (*times)[name] = seconds;
  }
}

}  // namespace

void ParseDurations(const std::string &text, Durations *times) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '<') {
    ParseJUnit(text, times);
    return;
  }
  std::map<std::string, LastRun> runs;
  ParseState(text, &runs);
  for (const auto &r : runs) (*times)[r.first] = r.second.seconds;
}

bool ReadDurations(const std::string &path, Durations *times, std::string *err) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    *err = "cannot read " + path + ": " + strerror(errno);
    return false;
  }
  ParseDurations(text, times);
  // Tests the whole map, so it speaks for this file only if *times came in empty.
  if (times->empty()) {
    *err = path + " holds no scenario times (a JUnit report or a " + kStateFileName +
           " file was expected)";
    return false;
  }
  return true;
}

// Every shard works out the whole split and keeps its own part, so all must be given the same
// list, times and count, with count at least 1. Times 5, 4, 3, 3 over two shards: 5 goes to shard
// 0, 4 and the first 3 to shard 1, the last 3 to shard 0, ending at 8 and 7.
std::vector<Scenario> TakeTimedShard(const std::vector<Scenario> &all, const Durations &times,
                                     int index, int count) {
  double known = 0;
  size_t knownCount = 0;
  for (const Scenario &s : all) {
    auto it = times.find(s.name);
    if (it != times.end()) {
      known += it->second;
      knownCount++;
    }
  }
  // With no known time each scenario counts as 1, which deals them out in turn by name.
  double mean = knownCount ? known / knownCount : 1;
  std::vector<std::pair<double, size_t>> order;  // time, index into all
  for (size_t i = 0; i < all.size(); i++) {
    auto it = times.find(all[i].name);
    order.push_back({it != times.end() ? it->second : mean, i});
  }
  std::sort(order.begin(), order.end(),
            [&](const std::pair<double, size_t> &a, const std::pair<double, size_t> &b) {
              if (a.first != b.first) return a.first > b.first;
              return all[a.second].name < all[b.second].name;
            });
  // The least loaded shard on top; of equal loads, the lowest number.
  using Load = std::pair<double, int>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> shards;
  for (int i = 0; i < count; i++) shards.push({0.0, i});
  std::vector<Scenario> mine;
  for (const auto &o : order) {
    Load least = shards.top();
    shards.pop();
    // Loads are kept up for every shard, not just this one, since each later pick depends on them
    // all.
    if (least.second == index) mine.push_back(all[o.second]);
    shards.push({least.first + o.first, least.second});
  }
  return mine;
}
