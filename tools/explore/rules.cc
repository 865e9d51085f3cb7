#include "tools/explore/rules.h"

#include "sim/layout/loader.h"

#include <algorithm>
#include <cstdio>

namespace explore {

std::string Rules::RouteName(int r) const {
  return std::to_string(signals[routes[r].signal].number) + "-" +
         std::to_string(exits[routes[r].exit].number);
}

std::string Rules::Why(int a, int b) const {
  const RouteRule &ra = routes[a], &rb = routes[b];
  std::string why;
  auto add = [&why](const std::string &what) { why += (why.empty() ? "" : ", ") + what; };
  if (ra.signal == rb.signal) add("signal " + std::to_string(signals[ra.signal].number));
  for (int s : ra.sections)
    if (std::find(rb.sections.begin(), rb.sections.end(), s) != rb.sections.end())
      add("track " + std::to_string(sections[s].number));
  for (const SwitchNeed &na : ra.switches)
    for (const SwitchNeed &nb : rb.switches)
      if (na.sw == nb.sw && na.reverse != nb.reverse)
        add("switch " + std::to_string(switches[na.sw].number));
  std::string more = WhyBeyond(a, b);
  if (!more.empty()) add(more);
  return why;
}

// What overlaps, flank points and crossings add to why two routes conflict.
std::string Rules::WhyBeyond(int a, int b) const {
  std::string why;
  auto add = [&why](const std::string &what) { why += (why.empty() ? "" : ", ") + what; };
  auto has = [](const std::vector<int> &v, int s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  const ExitRule &xa = exits[routes[a].exit], &xb = exits[routes[b].exit];
  for (int s : xa.overlap)
    if ((has(routes[b].sections, s) && !SetsOn(a, b)) || has(xb.overlap, s))
      add("overlap track " + std::to_string(sections[s].number));
  for (int s : xb.overlap)
    if (has(routes[a].sections, s) && !SetsOn(b, a))
      add("overlap track " + std::to_string(sections[s].number));
  // Every switch position either needs: path, overlap and flank. Those the paths alone
  // need the other way Why names already.
  auto needs = [&](int r) {
    std::vector<SwitchNeed> v = routes[r].switches;
    const ExitRule &x = exits[routes[r].exit];
    v.insert(v.end(), x.overlapSwitches.begin(), x.overlapSwitches.end());
    v.insert(v.end(), routes[r].flank.begin(), routes[r].flank.end());
    return v;
  };
  auto opposite = [&](const std::vector<SwitchNeed> &x, const std::vector<SwitchNeed> &y) {
    std::vector<int> found;
    for (const SwitchNeed &m : x)
      for (const SwitchNeed &n : y)
        if (m.sw == n.sw && m.reverse != n.reverse &&
            std::find(found.begin(), found.end(), m.sw) == found.end())
          found.push_back(m.sw);
    return found;
  };
  std::vector<int> named = opposite(routes[a].switches, routes[b].switches);
  for (int w : opposite(needs(a), needs(b)))
    if (std::find(named.begin(), named.end(), w) == named.end())
      add("switch " + std::to_string(switches[w].number));
  auto places = [&](int r) {
    std::vector<int> v = routes[r].sections;
    const ExitRule &x = exits[routes[r].exit];
    v.insert(v.end(), x.overlap.begin(), x.overlap.end());
    return v;
  };
  std::vector<int> la = places(a), lb = places(b);
  for (int s : la)
    if (sections[s].crossing >= 0 && has(lb, sections[s].crossing))
      add("crossing " + std::to_string(sections[s].number) + "/" +
          std::to_string(sections[sections[s].crossing].number));
  return why;
}

bool ReadRules(const std::string &path, Rules *rules, std::string *err) {
  std::unique_ptr<sim::Interlocking> il = sim::LoadLayout(path, err);
  if (!il) return false;
  Rules &r = *rules;
  r.path = path;
  for (const sim::Section &s : il->sections()) {
    r.sections.push_back({s.number, s.length, s.crossing, {-1, -1}});
    for (int end : {0, 1})
      if (s.ends[end].sw == sim::kNone) r.sections.back().next[end] = s.ends[end].next;
  }
  for (const sim::Switch &w : il->switches()) {
    r.switches.push_back({w.number, w.section, w.operatingTime});
    r.longestThrow = std::max(r.longestThrow, w.operatingTime);
  }
  for (const sim::Signal &g : il->signals()) {
    SignalRule sr;
    sr.number = g.number;
    sr.section = g.section;
    sr.up = g.dir == sim::kUp;
    sr.approachLocked = g.approachLocking;
    sr.approach = g.approach;
    sr.release = g.approachRelease;
    r.signals.push_back(sr);
  }
  for (const sim::ExitLight &x : il->exits()) {
    ExitRule er;
    er.number = x.number;
    er.next = il->sections()[x.section].ends[x.dir].signal;
    er.release = x.release;
    const sim::SectionEnd &end = il->sections()[x.section].ends[x.dir];
    er.endOfLine = end.next == sim::kNone && end.sw == sim::kNone;
    if (x.overlap != sim::kNone) {
      const sim::Overlap &ov = il->overlaps()[x.overlap];
      er.hasOverlap = true;
      er.overlap = ov.sections;
      for (const sim::SwitchNeed &n : ov.switches)
        er.overlapSwitches.push_back({n.sw, n.reverse, 0});
      er.overlapRelease = ov.release;
    }
    r.exits.push_back(er);
  }
  for (const sim::Route &rt : il->routes()) {
    RouteRule rr;
    rr.signal = rt.signal;
    rr.exit = rt.exit;
    rr.sections = rt.sections;
    for (const sim::SwitchNeed &n : rt.switches) {
      SwitchNeed need;
      need.sw = n.sw;
      need.reverse = n.reverse;
      // Its points lie in a route section, or in the signal's own section: then the switch is
      // freed with the first route section.
      auto at = std::find(rt.sections.begin(), rt.sections.end(), r.switches[n.sw].section);
      need.holder = at == rt.sections.end() ? 0 : (int)(at - rt.sections.begin());
      rr.switches.push_back(need);
    }
    for (const sim::SwitchNeed &n : rt.flank) rr.flank.push_back({n.sw, n.reverse, 0});
    r.signals[rt.signal].routes.push_back((int)r.routes.size());
    r.routes.push_back(rr);
  }
  BuildConflicts(&r);
  return true;
}

void BuildConflicts(Rules *rules) {
  Rules &r = *rules;
  size_t n = r.routes.size();
  r.conflicts.assign(n * n, 0);
  auto mark = [&](int a, int b) {
    if (a == b) return;
    r.conflicts[(size_t)a * n + b] = 1;
    r.conflicts[(size_t)b * n + a] = 1;
  };
  std::vector<std::vector<int>> bySection(r.sections.size()), bySignal(r.signals.size());
  std::vector<std::vector<int>> normal(r.switches.size()), reverse(r.switches.size());
  for (size_t i = 0; i < n; i++) {
    const RouteRule &rt = r.routes[i];
    bySignal[rt.signal].push_back((int)i);
    for (int s : rt.sections) bySection[s].push_back((int)i);
    for (const SwitchNeed &w : rt.switches) (w.reverse ? reverse : normal)[w.sw].push_back((int)i);
  }
  for (const auto *groups : {&bySection, &bySignal})
    for (const std::vector<int> &g : *groups)
      for (size_t i = 0; i < g.size(); i++)
        for (size_t j = i + 1; j < g.size(); j++) mark(g[i], g[j]);
  for (size_t w = 0; w < r.switches.size(); w++)
    for (int a : normal[w])
      for (int b : reverse[w]) mark(a, b);
  MarkBeyondConflicts(&r);
}

// Overlaps, flank points and crossings: two routes conflict when one's overlap lies in the
// other's path (unless that one sets on from its exit) or in its overlap, when any switch
// either needs (path, overlap or flank) is needed the other way by the other, and when what
// one uses (path or overlap) crosses on a diamond what the other uses.
void MarkBeyondConflicts(Rules *rules) {
  Rules &r = *rules;
  size_t n = r.routes.size();
  auto mark = [&](int a, int b) {
    if (a == b) return;
    r.conflicts[(size_t)a * n + b] = 1;
    r.conflicts[(size_t)b * n + a] = 1;
  };
  std::vector<std::vector<int>> path(r.sections.size()), overlap(r.sections.size());
  std::vector<std::vector<int>> normal(r.switches.size()), reverse(r.switches.size());
  bool any = false;
  for (size_t i = 0; i < n; i++) {
    const RouteRule &rt = r.routes[i];
    const ExitRule &x = r.exits[rt.exit];
    for (int s : rt.sections) path[s].push_back((int)i);
    for (int s : x.overlap) overlap[s].push_back((int)i);
    for (const std::vector<SwitchNeed> *v : {&rt.switches, &x.overlapSwitches, &rt.flank})
      for (const SwitchNeed &w : *v) (w.reverse ? reverse : normal)[w.sw].push_back((int)i);
    any = any || x.hasOverlap || !rt.flank.empty();
  }
  for (const SectionRule &s : r.sections) any = any || s.crossing >= 0;
  if (!any) return;  // nothing beyond the paths: the table stands as built
  for (size_t s = 0; s < r.sections.size(); s++) {
    const std::vector<int> &ov = overlap[s];
    for (size_t i = 0; i < ov.size(); i++) {
      for (size_t j = i + 1; j < ov.size(); j++) mark(ov[i], ov[j]);
      for (int b : path[s])
        if (!r.SetsOn(ov[i], b)) mark(ov[i], b);
    }
    int c = r.sections[s].crossing;
    if (c < 0) continue;
    for (const std::vector<int> *x : {&path[s], &overlap[s]})
      for (const std::vector<int> *y : {&path[c], &overlap[c]})
        for (int a : *x)
          for (int b : *y) mark(a, b);
  }
  for (size_t w = 0; w < r.switches.size(); w++)
    for (int a : normal[w])
      for (int b : reverse[w]) mark(a, b);
}

std::string ConflictText(const Rules &r) {
  size_t n = r.routes.size();
  std::string out = "# Conflicting routes of " + r.path +
                    ": X where the row's route and the column's may not be set at once.\n"
                    "# Columns are the routes in the order of the rows.\n";
  // Both widths are measured first so that the columns line up: with 12 routes, row numbers take
  // two characters.
  size_t width = 0;
  for (size_t i = 0; i < n; i++) width = std::max(width, r.RouteName((int)i).size());
  int numberWidth = (int)std::to_string(n).size();
  for (size_t i = 0; i < n; i++) {
    char head[64];
    snprintf(head, sizeof head, "%*zu %-*s ", numberWidth, i + 1, (int)width,
             r.RouteName((int)i).c_str());
    out += head;
    for (size_t j = 0; j < n; j++) out += i == j ? '\\' : r.Conflict((int)i, (int)j) ? 'X' : '.';
    out += '\n';
  }
  out += "\n# Why each pair conflicts.\n";
  // Starting at i + 1 names each pair once, which suffices because the table is symmetric.
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++)
      if (r.Conflict((int)i, (int)j))
        out += r.RouteName((int)i) + " and " + r.RouteName((int)j) + ": " + r.Why((int)i, (int)j) +
               "\n";
  return out;
}

}  // namespace explore
