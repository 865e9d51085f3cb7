#include "tools/qelco-test/coverage.h"

#include "platform/portable/json_text.h"
#include "platform/portable/numbers.h"
#include "tools/qelco-test/json_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace {

// What the summary calls each item, kind by kind, in the order it prints them.
struct WhatRow {
  // Matched exactly, case included, against the what of a CoverageItem.
  const char *what;
  const char *counted;  // after "5/6 "
  const char *never;    // "routes never set"
};
struct KindRow {
  const char *kind;
  std::vector<WhatRow> whats;
};
const KindRow kKinds[] = {
    {"routes",
     {{"set", "set", "never set"},
      {"cancelled", "cancelled", "never cancelled"},
      {"released", "released behind a train", "never released behind a train"},
      {"refused", "refused", "never refused"}}},
    {"switches",
     {{"N", "N", "never thrown N"},
      {"R", "R", "never thrown R"},
      {"refused", "refused while locked", "never refused while locked"},
      {"detection lost", "detection lost", "never lost detection"},
      {"detection repaired", "detection repaired", "never had detection repaired"}}},
    {"tracks",
     {{"train", "by a train", "never occupied by a train"},
      {"hand", "by hand", "never occupied by hand"},
      {"failed", "failed", "never failed"},
      {"repaired", "repaired", "never repaired"}}},
    {"signals",
     {{"STOP", "STOP", "never at STOP"},
      {"APPROACH", "APPROACH", "never at APPROACH"},
      {"CLEAR", "CLEAR", "never at CLEAR"},
      {"CALL-ON", "CALL-ON", "never at CALL-ON"},
      {"lamp failed", "lamp failed", "never had a lamp fail"},
      {"lamp repaired", "lamp repaired", "never had a lamp repaired"}}},
    {"exits", {{"lit", "lit", "never lit"}, {"pressed", "pressed", "never pressed"}}},
    {"relays", {{"picked", "picked", "never picked"}, {"dropped", "dropped", "never dropped"}}},
    {"overlaps", {{"set", "set", "never set"}, {"released", "released", "never released"}}},
    {"flank", {{"locked", "locked", "never locked"}}},
    {"crossings", {{"refused", "refused a route", "never refused a route"}}},
};

// The zero bytes keep the three parts apart: without them element "1" with what "2N" and element
// "12" with what "N" would give the same key and be merged as one item.
std::string Key(const CoverageItem &it) { return it.kind + '\0' + it.element + '\0' + it.what; }

// Whether a covering place comes before another: scenarios in the runner's (sorted) order,
// then places in the order the scenario reached them.
bool Earlier(const CoverageItem &a, const CoverageItem &b) {
  if (!a.covered()) return false;
  if (!b.covered()) return true;
  // Names compare byte by byte, so "s10" comes before "s9". The sequence number decides only
  // within one scenario: place 9 of "a" beats place 2 of "b". An exact tie gives false, and the
  // place already held stays.
  return a.scenario != b.scenario ? a.scenario < b.scenario : a.seq < b.seq;
}

// Adds the items of `from`, a layout of the same text (digest) as `to`.
void MergeLayout(const LayoutCoverage &from, LayoutCoverage *to) {
  if (from.scenario < to->scenario) {
    to->scenario = from.scenario;
    to->path = from.path;
  }
  if (to->uncoverable.empty()) to->uncoverable = from.uncoverable;  // one text, one list
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < to->items.size(); i++) index[Key(to->items[i])] = i;
  for (const CoverageItem &it : from.items) {
    auto found = index.find(Key(it));
    if (found == index.end()) {
      index[Key(it)] = to->items.size();
      to->items.push_back(it);
    } else if (Earlier(it, to->items[found->second])) {
      CoverageItem &mine = to->items[found->second];
      mine.scenario = it.scenario;
      mine.line = it.line;
      mine.seq = it.seq;
    }
  }
}

// A coverage place's sequence number: a whole number from 0 to 2^53, or false.
bool SeqOf(const JsonValue &v, long *seq) {
  if (v.type != JsonValue::kNumber || !std::isfinite(v.number) || v.number < 0 ||
      v.number > 9007199254740992.0 || v.number != std::floor(v.number))
    return false;
  *seq = static_cast<long>(v.number);
  return true;
}

// Null stands for both a missing value and one of another type, so callers test once for the two.
// The pointer reaches into the parsed document and is good only while that document lives.
const std::string *Text(const JsonValue *v) {
  return v && v->type == JsonValue::kString ? &v->text : nullptr;
}

// The path as a reader of the summary knows it: relative to the current folder when inside it.
std::string Shown(const std::string &path) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  // The slash at the end stops a sibling folder from matching: from /work, /work/a.txt becomes
  // a.txt, but /workshop/a.txt stays whole.
  std::string here = std::string(cwd) + "/";
  return path.compare(0, here.size(), here) == 0 ? path.substr(here.size()) : path;
}

struct Count {
  int covered = 0, total = 0;
};

std::string Fraction(Count c) { return std::to_string(c.covered) + "/" + std::to_string(c.total); }

// What the layout rules out, each item once: a line for each reason, its items grouped as
// "relays 16DR 22DR picked" or "signals 16 22 at CLEAR".
std::string Uncoverable(const LayoutCoverage &l) {
  std::vector<std::string> whys;
  for (const CoverageItem &it : l.uncoverable)
    if (std::find(whys.begin(), whys.end(), it.why) == whys.end()) whys.push_back(it.why);
  std::string out;
  for (const std::string &why : whys) {
    std::vector<std::pair<std::string, std::string>> groups;  // kind and what, in order
    std::map<std::pair<std::string, std::string>, std::string> elements;
    for (const CoverageItem &it : l.uncoverable) {
      if (it.why != why) continue;
      auto key = std::make_pair(it.kind, it.what);
      if (!elements.count(key)) groups.push_back(key);
      elements[key] += " " + it.element;
    }
    out += "  not coverable (" + why + "):";
    const char *sep = " ";
    for (const auto &g : groups) {
      std::string what = g.second;
      for (const KindRow &k : kKinds)
        for (const WhatRow &w : k.whats)
          if (g.first == k.kind && g.second == w.what) what = w.counted;
      if (g.first == "signals") what = "at " + what;
      out += sep + g.first + elements[g] + " " + what;
      sep = "; ";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

bool AddSimulatorRecord(const std::string &scenario, const std::string &record, CoverageSet *set,
                        std::string *err) {
  JsonValue doc;
  if (!ParseJson(record, &doc, err)) return false;
  const JsonValue *layouts = doc.Get("layouts");
  if (!layouts || layouts->type != JsonValue::kArray) {
    *err = "the simulator's coverage record has no layouts";
    return false;
  }
  CoverageSet found;
  for (const JsonValue &l : layouts->items) {
    LayoutCoverage layout;
    const std::string *path = Text(l.Get("path")), *digest = Text(l.Get("digest"));
    const JsonValue *items = l.Get("items");
    if (!path || !digest || !items || items->type != JsonValue::kArray) {
      *err = "a layout of the simulator's coverage record lacks its path, digest or items";
      return false;
    }
    layout.path = Shown(*path);
    layout.digest = *digest;
    layout.scenario = scenario;
    for (const JsonValue &i : items->items) {
      long seq = 0;
      if (i.type != JsonValue::kArray || i.items.size() != 5 || !SeqOf(i.items[3], &seq) ||
          !Text(&i.items[0]) || !Text(&i.items[1]) || !Text(&i.items[2]) || !Text(&i.items[4])) {
        *err =
            "an item of the simulator's coverage record is not [kind, element, what, seq, "
            "label]";
        return false;
      }
      CoverageItem it;
      it.kind = i.items[0].text;
      it.element = i.items[1].text;
      it.what = i.items[2].text;
      it.seq = seq;
      if (it.seq > 0) {
        it.scenario = scenario;
        it.line = i.items[4].text;
      }
      layout.items.push_back(it);
    }
    const JsonValue *ruled = l.Get("uncoverable");
    for (size_t k = 0; ruled && ruled->type == JsonValue::kArray && k < ruled->items.size(); k++) {
      const JsonValue &i = ruled->items[k];
      if (i.type != JsonValue::kArray || i.items.size() != 4 || !Text(&i.items[0]) ||
          !Text(&i.items[1]) || !Text(&i.items[2]) || !Text(&i.items[3])) {
        *err =
            "an item the simulator's coverage record rules out is not [kind, element, what, why]";
        return false;
      }
      CoverageItem it;
      it.kind = i.items[0].text;
      it.element = i.items[1].text;
      it.what = i.items[2].text;
      it.why = i.items[3].text;
      layout.uncoverable.push_back(it);
    }
    found.layouts.push_back(layout);
  }
  MergeCoverage(found, set);
  return true;
}

void MergeCoverage(const CoverageSet &from, CoverageSet *into) {
  // Layouts found by digest in a hash and sorted once, so merging n layouts is not n^2.
  std::unordered_map<std::string, size_t> byDigest;
  for (size_t i = 0; i < into->layouts.size(); i++) byDigest[into->layouts[i].digest] = i;
  bool added = false;
  for (const LayoutCoverage &l : from.layouts) {
    auto found = byDigest.find(l.digest);
    if (found != byDigest.end()) {
      MergeLayout(l, &into->layouts[found->second]);
      continue;
    }
    byDigest[l.digest] = into->layouts.size();
    into->layouts.push_back(l);
    added = true;
  }
  if (added)
    std::sort(into->layouts.begin(), into->layouts.end(),
              [](const LayoutCoverage &a, const LayoutCoverage &b) {
                return a.path != b.path ? a.path < b.path : a.digest < b.digest;
              });
}

// Laid out for a person and for diff: a line for each layout's head, then one for each item.
std::string CoverageJson(const CoverageSet &set) {
  JsonWriter w(JsonWriter::kSpaced);
  w.BeginObject(JsonWriter::kBlock).Key("version").Int(1);
  w.Key("layouts").BeginArray(JsonWriter::kBlock);
  for (const LayoutCoverage &l : set.layouts) {
    w.BeginObject().Key("path").String(l.path).Key("digest").String(l.digest);
    w.Key("scenario").String(l.scenario);
    w.Break(5).Key("items").BeginArray();
    for (const CoverageItem &it : l.items) {
      w.Break(7).BeginObject().Key("kind").String(it.kind).Key("element").String(it.element);
      w.Key("what").String(it.what).Key("covered").Bool(it.covered());
      if (it.covered())
        w.Key("scenario").String(it.scenario).Key("line").String(it.line).Key("seq").Int(it.seq);
      w.End();
    }
    w.End();
    if (!l.uncoverable.empty()) {
      w.Break(5).Key("uncoverable").BeginArray();
      for (const CoverageItem &it : l.uncoverable) {
        w.Break(7).BeginObject().Key("kind").String(it.kind).Key("element").String(it.element);
        w.Key("what").String(it.what).Key("why").String(it.why).End();
      }
      w.End();
    }
    w.End();
  }
  w.End().End();
  return w.Text() + "\n";
}

bool ReadCoverageJson(const std::string &text, CoverageSet *set, std::string *err) {
  JsonValue doc;
  if (!ParseJson(text, &doc, err)) return false;
  const JsonValue *version = doc.Get("version"), *layouts = doc.Get("layouts");
  if (!version || version->type != JsonValue::kNumber || version->number != 1 || !layouts ||
      layouts->type != JsonValue::kArray) {
    *err = "not a coverage file of version 1";
    return false;
  }
  CoverageSet read;
  for (const JsonValue &l : layouts->items) {
    LayoutCoverage layout;
    const std::string *path = Text(l.Get("path")), *digest = Text(l.Get("digest")),
                      *scenario = Text(l.Get("scenario"));
    const JsonValue *items = l.Get("items");
    if (!path || !digest || !scenario || !items || items->type != JsonValue::kArray) {
      *err = "a layout lacks its path, digest, scenario or items";
      return false;
    }
    layout.path = *path;
    layout.digest = *digest;
    layout.scenario = *scenario;
    for (const JsonValue &i : items->items) {
      CoverageItem it;
      const std::string *kind = Text(i.Get("kind")), *element = Text(i.Get("element")),
                        *what = Text(i.Get("what"));
      const JsonValue *covered = i.Get("covered");
      if (!kind || !element || !what || !covered || covered->type != JsonValue::kBool) {
        *err = "an item of layout " + layout.path + " lacks its kind, element, what or covered";
        return false;
      }
      it.kind = *kind;
      it.element = *element;
      it.what = *what;
      if (covered->b) {
        const std::string *by = Text(i.Get("scenario")), *line = Text(i.Get("line"));
        const JsonValue *seq = i.Get("seq");
        if (!by || by->empty() || !line || !seq || seq->type != JsonValue::kNumber) {
          *err = "a covered item of layout " + layout.path + " lacks its scenario, line or seq";
          return false;
        }
        if (!SeqOf(*seq, &it.seq)) {
          *err = "a covered item of layout " + layout.path +
                 " has a seq that is not a whole number from 0 to 2^53";
          return false;
        }
        it.scenario = *by;
        it.line = *line;
      }
      layout.items.push_back(it);
    }
    const JsonValue *ruled = l.Get("uncoverable");
    if (ruled && ruled->type != JsonValue::kArray) {
      *err = "the items layout " + layout.path + " rules out are not a list";
      return false;
    }
    for (size_t k = 0; ruled && k < ruled->items.size(); k++) {
      const JsonValue &i = ruled->items[k];
      CoverageItem it;
      const std::string *kind = Text(i.Get("kind")), *element = Text(i.Get("element")),
                        *what = Text(i.Get("what")), *why = Text(i.Get("why"));
      if (!kind || !element || !what || !why) {
        *err = "an item layout " + layout.path + " rules out lacks its kind, element, what or why";
        return false;
      }
      it.kind = *kind;
      it.element = *element;
      it.what = *what;
      it.why = *why;
      layout.uncoverable.push_back(it);
    }
    read.layouts.push_back(layout);
  }
  MergeCoverage(read, set);
  return true;
}

std::string CoverageSummary(const CoverageSet &set) {
  std::string out;
  for (size_t n = 0; n < set.layouts.size(); n++) {
    const LayoutCoverage &l = set.layouts[n];
    // Another text under the same path (its neighbour, as they are sorted by path): told
    // apart by digest.
    bool twin = (n > 0 && set.layouts[n - 1].path == l.path) ||
                (n + 1 < set.layouts.size() && set.layouts[n + 1].path == l.path);
    out += "coverage of " + l.path + (twin ? " (digest " + l.digest + ")" : "") + ":";
    std::string never;
    const char *sep = " ";
    for (const KindRow &k : kKinds) {
      std::map<std::string, Count> counts;
      std::map<std::string, std::vector<std::string>> missing;
      std::map<std::string, int> both, whats;  // relays: whats covered, and counted, by element
      std::vector<std::string> elements;
      for (const CoverageItem &it : l.items) {
        if (it.kind != k.kind) continue;
        Count &c = counts[it.what];
        c.total++;
        if (it.covered()) c.covered++;
        if (!it.covered()) missing[it.what].push_back(it.element);
        if (!both.count(it.element)) elements.push_back(it.element);
        both[it.element] += it.covered() ? 1 : 0;
        whats[it.element]++;
      }
      if (elements.empty()) continue;
      out += sep + std::string(k.kind);
      sep = "; ";
      if (std::string(k.kind) == "relays") {
        Count c;
        for (const std::string &e : elements) {
          c.total++;
          if (both[e] == whats[e]) c.covered++;  // each way it can be seen, seen
        }
        out += " " + Fraction(c) + " both ways";
      } else {
        const char *comma = " ";
        for (const WhatRow &w : k.whats) {
          if (!counts.count(w.what)) continue;
          out += comma + Fraction(counts[w.what]) + " " + w.counted;
          comma = ", ";
        }
      }
      for (const WhatRow &w : k.whats) {
        if (missing[w.what].empty()) continue;
        never += "  " + std::string(k.kind) + " " + w.never + ":";
        for (const std::string &e : missing[w.what]) never += " " + e;
        never += "\n";
      }
    }
    out += "\n" + (never.empty() ? std::string("  every item covered\n") : never);
    out += Uncoverable(l);
  }
  return out;
}

std::vector<std::string> CoverageGateKinds() {
  std::vector<std::string> kinds;
  for (const KindRow &k : kKinds) kinds.push_back(k.kind);
  kinds.push_back("all");
  return kinds;
}

bool ParseCoverageGate(const std::string &text, CoverageGate *gate) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  std::string kind = text.substr(0, eq), number = text.substr(eq + 1);
  bool known = kind == "all";
  for (const KindRow &k : kKinds) known = known || kind == k.kind;
  // Gates look like "routes=90". *gate is written only once both halves have passed.
  if (!known || number.empty() || number.size() > 20) return false;
  double percent = 0;
  if (!ReadFiniteDouble(number, &percent) || percent < 0 || percent > 100) return false;
  gate->kind = kind;
  gate->percent = percent;
  return true;
}

std::vector<std::string> CoverageShortfalls(const CoverageSet &set,
                                            const std::vector<CoverageGate> &gates) {
  std::vector<std::string> lines;
  for (const CoverageGate &g : gates) {
    Count c;
    for (const LayoutCoverage &l : set.layouts)
      for (const CoverageItem &it : l.items)
        if (g.kind == "all" || it.kind == g.kind) {
          c.total++;
          if (it.covered()) c.covered++;
        }
    // A gate with no items to count passes as 100%, which also avoids dividing by zero.
    double percent = c.total ? 100.0 * c.covered / c.total : 100.0;
    // The small margin keeps rounding in the division from failing a gate that is met exactly.
    if (percent + 1e-9 >= g.percent) continue;
    char buf[200];
    // The counts settle what rounding blurs: 2249 of 2500 is 89.96%, which misses a gate of 90 but
    // prints as 90.0%.
    snprintf(buf, sizeof buf, "coverage of %s is %.1f%% (%d of %d items), under %g%%",
             g.kind.c_str(), percent, c.covered, c.total, g.percent);
    lines.push_back(buf);
  }
  return lines;
}
