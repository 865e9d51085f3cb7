// --merge-explore: the reports of the shards of one exploration joined into one, as if one
// process had run it: the tables once, the counts summed, each violation once.
#include "platform/portable/json_text.h"
#include "tools/explore/explore.h"
#include "tools/explore/state_keys.h"
#include "tools/qelco-test/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

int Refuse(const std::string &why) {
  fprintf(stderr, "qelco-test: %s\n", why.c_str());
  return 2;
}

double Number(const JsonValue &v, const char *name) {
  const JsonValue *m = v.Get(name);
  return m && m->type == JsonValue::kNumber ? m->number : 0;
}

std::string Text(const JsonValue &v, const char *name) {
  const JsonValue *m = v.Get(name);
  return m && m->type == JsonValue::kString ? m->text : "";
}

// A value read back, written again as it was, for the parts passed on as they are.
void Write(JsonWriter *w, const JsonValue &v) {
  switch (v.type) {
    case JsonValue::kNull:
      w->Null();
      return;
    case JsonValue::kBool:
      w->Bool(v.b);
      return;
    case JsonValue::kNumber:
      w->Number(v.number);
      return;
    case JsonValue::kString:
      w->String(v.text);
      return;
    case JsonValue::kArray:
      w->BeginArray();
      for (const JsonValue &item : v.items) Write(w, item);
      w->End();
      return;
    case JsonValue::kObject:
      w->BeginObject();
      for (const auto &m : v.members) {
        w->Key(m.first);
        Write(w, m.second);
      }
      w->End();
      return;
  }
  w->Null();
}

}  // namespace

int MergeExploreReports(const std::vector<std::string> &reports, const std::string &out) {
  std::vector<JsonValue> all;
  std::set<int> shards;
  int count = 0;
  for (const std::string &path : reports) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    JsonValue v;
    std::string err;
    if (!f || !ParseJson(text.str(), &v, &err) || v.type != JsonValue::kObject)
      return Refuse("cannot read the report " + path + (err.empty() ? "" : ": " + err));
    std::string shard = Text(v, "shard");
    int index = 0, n = 0;
    if (sscanf(shard.c_str(), "%d/%d", &index, &n) != 2 || n < 1)
      return Refuse(path + " is not a report of --explore --shard");
    if (!all.empty() && (Text(v, "layout") != Text(all[0], "layout") || n != count ||
                         Number(v, "depth") != Number(all[0], "depth")))
      return Refuse(path + " is a report of another exploration than " + reports[0]);
    if (!shards.insert(index).second) return Refuse(path + ": shard " + shard + " twice");
    count = n;
    all.push_back(v);
  }
  if (all.empty()) return Refuse("--merge-explore needs the reports to join");
  // The states every shard knew, each once: a state two shards reach from their parts of the
  // frontier (and those before the split, which every shard searches) is one state. Reports
  // that name no keys (a search to depth 0, or written before they were kept) are summed.
  std::vector<uint64_t> keys;
  bool keyed = true;
  for (size_t i = 0; i < all.size(); i++) {
    std::string name = Text(all[i], "state_keys");
    if (name.empty() || name.find('/') != std::string::npos) {
      keyed = false;
      continue;
    }
    size_t slash = reports[i].rfind('/');
    std::string path =
        (slash == std::string::npos ? std::string() : reports[i].substr(0, slash + 1)) + name;
    if (!explore::ReadStateKeys(path, &keys))
      return Refuse("cannot read " + path + ", the states of the report " + reports[i]);
  }
  std::sort(keys.begin(), keys.end());
  double distinct = (double)(std::unique(keys.begin(), keys.end()) - keys.begin());
  const JsonValue &first = all[0];
  double states = 0, actions = 0, reduced = 0, search = 0, seconds = 0, checks = 0, failed = 0;
  double unshown = 0, sharedFailed = 0, triples = 0;
  bool stopped = false;
  // Each violation once, as one run names its scenario: where shards found the same, the
  // shortest scenario.
  std::map<std::string, const JsonValue *> byName;
  std::vector<std::string> order;
  for (const JsonValue &v : all) {
    states += Number(v, "states");
    actions += Number(v, "actions");
    reduced += Number(v, "reduced");
    triples += Number(v, "triples");
    search += Number(v, "search_seconds");
    seconds = std::max(seconds, Number(v, "seconds"));
    // The search and the table's rows every shard checks are one check each.
    checks += Number(v, "checks") - Number(v, "shared_checks");
    failed += Number(v, "failed") - Number(v, "shared_failed");
    sharedFailed = std::max(sharedFailed, Number(v, "shared_failed"));
    unshown += Number(v, "not_reproduced");
    const JsonValue *s = v.Get("stopped");
    stopped = stopped || (s && s->type == JsonValue::kBool && s->b);
    if (const JsonValue *list = v.Get("violations"))
      for (const JsonValue &x : list->items) {
        std::string file = Text(x, "file");
        std::string name = file.substr(file.rfind('/') + 1);
        auto at = byName.find(name);
        if (at == byName.end()) {
          byName[name] = &x;
          order.push_back(name);
        } else if (Number(x, "line") < Number(*at->second, "line")) {
          at->second = &x;
        }
      }
  }
  if (keyed) states = distinct;
  checks += Number(first, "shared_checks");
  failed += sharedFailed;
  // Laid out as one run's report is, line for line, for the scripts that read it by line.
  JsonWriter w(JsonWriter::kSpaced);
  w.BeginObject(JsonWriter::kBlock).Key("layout").String(Text(first, "layout"));
  w.Key("routes").BeginArray(JsonWriter::kBlock);
  const JsonValue *routes = first.Get("routes");
  if (routes)
    for (const JsonValue &route : routes->items) Write(&w, route);
  if (!routes || routes->items.empty()) w.Break(2);
  w.End();
  // The counts are whole numbers, written as the shards wrote them.
  auto whole = [&w](const char *key, double v) { w.Key(key).Fixed(v, 0); };
  whole("pairs", Number(first, "pairs"));
  whole("conflicting_pairs", Number(first, "conflicting_pairs"));
  whole("depth", Number(first, "depth"));
  whole("states", states);
  whole("actions", actions);
  whole("reduced", reduced);
  w.Key("stopped").Bool(stopped);
  w.Key("search_seconds").Fixed(search, 6).Key("seconds").Fixed(seconds, 3);
  whole("checks", checks);
  whole("failed", failed);
  whole("not_reproduced", unshown);
  w.Key("shards").Int(count);
  whole("triples", triples);
  w.Key("violations").BeginArray(JsonWriter::kBlock);
  size_t kept = 0;
  for (const std::string &name : order) {
    const JsonValue &x = *byName[name];
    Write(&w, x);
    kept++;
    printf("FAIL %s: %s\n  %s:%.0f\n", Text(x, "rule").c_str(), Text(x, "what").c_str(),
           Text(x, "file").c_str(), Number(x, "line"));
  }
  w.End().End();
  std::string json = w.Text() + "\n";
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f << json;
  f.close();
  if (!f) return Refuse("cannot write " + out);
  printf("merged %zu of %d shards of %s: %.0f checks, %.0f states, %zu violations\n", all.size(),
         count, Text(first, "layout").c_str(), checks, states, kept);
  if ((int)all.size() != count)
    fprintf(stderr, "qelco-test: %d of %d shards' reports are missing\n", count - (int)all.size(),
            count);
  return (int)all.size() != count ? 2 : kept > 0 || failed > 0 ? 1 : 0;
}
