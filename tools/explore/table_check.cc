#include "tools/explore/table_check.h"

#include "tools/explore/explore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace explore {

namespace {

const int kStepMs = 50;          // the simulator's clock step
const size_t kTermsPerLine = 8;  // a script line holds at most 10 words
const double kTrainSpeed = 10;   // m/s, a new train's speed
const double kTrainLength = 50;  // m
const double kAwayGap = 10;      // m short of a section's up end where TrainAway turns round

std::string Num(int n) { return std::to_string(n); }

int Ms(double seconds) { return (int)std::ceil(seconds * 1000 / kStepMs) * kStepMs; }

std::string Seconds(double s) {
  char text[32];
  snprintf(text, sizeof text, "%.6g", s);
  return text;
}

std::string Joined(const std::vector<int> &numbers) {
  std::string out;
  for (int n : numbers) out += (out.empty() ? "" : " ") + Num(n);
  return out.empty() ? "none" : out;
}

std::string Points(const std::vector<TablePoint> &points) {
  std::string out;
  for (const TablePoint &p : points)
    out += (out.empty() ? "" : " ") + Num(p.number) + (p.reverse ? "R" : "N");
  return out.empty() ? "none" : out;
}

std::string Name(const TableRoute &r) { return Num(r.signal) + "-" + Num(r.exit); }

std::string Row(const TableRow &row) {
  return "row " + Name(row.route) + " (line " + Num(row.line) + ")";
}

// The layout's elements by number.
struct Numbers {
  std::map<int, int> section, sw, signal, exit;
  std::map<std::pair<int, int>, int> route;

  explicit Numbers(const Rules &r) {
    for (size_t i = 0; i < r.sections.size(); i++) section[r.sections[i].number] = (int)i;
    for (size_t i = 0; i < r.switches.size(); i++) sw[r.switches[i].number] = (int)i;
    for (size_t i = 0; i < r.signals.size(); i++) signal[r.signals[i].number] = (int)i;
    for (size_t i = 0; i < r.exits.size(); i++) exit[r.exits[i].number] = (int)i;
    for (size_t i = 0; i < r.routes.size(); i++)
      route[{r.signals[r.routes[i].signal].number, r.exits[r.routes[i].exit].number}] = (int)i;
  }
  static int Of(const std::map<int, int> &m, int n) {
    auto at = m.find(n);
    return at == m.end() ? -1 : at->second;
  }
  int Route(const TableRoute &t) const {
    auto at = route.find({t.signal, t.exit});
    return at == route.end() ? -1 : at->second;
  }
};

// What a layout route gives, in the table's words.
std::vector<int> TracksOf(const Rules &l, const RouteRule &rt) {
  std::vector<int> out;
  for (int s : rt.sections) out.push_back(l.sections[s].number);
  return out;
}

std::vector<TablePoint> PointsOf(const Rules &l, const RouteRule &rt) {
  std::vector<TablePoint> out;
  for (const SwitchNeed &n : rt.switches) out.push_back({l.switches[n.sw].number, n.reverse});
  return out;
}

std::vector<TablePoint> FlankOf(const Rules &l, const RouteRule &rt) {
  std::vector<TablePoint> out;
  for (const SwitchNeed &n : rt.flank) out.push_back({l.switches[n.sw].number, n.reverse});
  return out;
}

// The approach sections beyond the signal's own.
std::vector<int> ApproachOf(const Rules &l, const SignalRule &g) {
  std::vector<int> out;
  for (int s : g.approach)
    if (s != g.section) out.push_back(l.sections[s].number);
  return out;
}

// The lines of the scenarios, from the table's words and the layout's elements.
class Draft {
 public:
  explicit Draft(const Rules &layout) : l_(layout) {}

  std::string RouteLine(const TableRoute &r) const {
    return "ROUTE " + Num(r.signal) + " " + Num(r.exit);
  }
  // ROUTE, then time for the slowest points of the layout to move.
  void SetRoute(const TableRoute &r, std::vector<std::string> *lines) const {
    lines->push_back(RouteLine(r));
    if (l_.longestThrow > 0) lines->push_back("WAIT " + Num(Ms(l_.longestThrow) + kStepMs));
  }
  // A train on the track, heading for signal g at `speed`: made heading up; for a signal that
  // faces down, made standing, turned round, then started.
  void Train(int g, int track, double speed, std::vector<std::string> *lines) const {
    char option[48] = "";
    if (speed != kTrainSpeed) snprintf(option, sizeof option, " SPEED=%.3f", speed);
    if (l_.signals[g].up) {
      lines->push_back("TRAIN " + Num(track) + option);
      return;
    }
    lines->push_back("TRAIN " + Num(track) + " SPEED=0");
    lines->push_back("REVERSE 1");
    char start[48];
    snprintf(start, sizeof start, "SPEED 1 %.3g", speed);
    lines->push_back(start);
  }
  // How far from a signal facing down a train stands once TrainAway has turned it round.
  static double AwayMetres(double length) { return length - kTrainLength - kAwayGap; }
  // A train heading down through the section towards the signal at its down end, from near
  // its up end: made heading up, run up the section, stopped, turned round and started.
  void TrainAway(const SectionRule &section, double speed, std::vector<std::string> *lines) const {
    lines->push_back("TRAIN " + Num(section.number));
    lines->push_back(
        "WAIT " + Num((int)((section.length - kAwayGap) / kTrainSpeed * 1000) / kStepMs * kStepMs));
    lines->push_back("SPEED 1 0");
    lines->push_back("REVERSE 1");
    char start[48];
    snprintf(start, sizeof start, "SPEED 1 %.3f", speed);
    lines->push_back(start);
  }
  static void Verify(const std::vector<std::string> &terms, std::vector<std::string> *lines) {
    std::string v = "VERIFY";
    for (size_t i = 0; i < terms.size() && i < kTermsPerLine; i++) v += " " + terms[i];
    if (!terms.empty()) lines->push_back(v);
  }

 private:
  const Rules &l_;
};

class Comparison {
 public:
  Comparison(const Rules &layout, const Table &table)
      : l_(layout), t_(table), n_(layout), draft_(layout) {}

  TableComparison Run() {
    out_.checks = (int)t_.rows.size();
    for (size_t i = 0; i < t_.rows.size(); i++) RowAlone((int)i);
    for (size_t r = 0; r < l_.routes.size(); r++) {
      const RouteRule &rt = l_.routes[r];
      TableRoute name{l_.signals[rt.signal].number, l_.exits[rt.exit].number};
      if (t_.Find(name.signal, name.exit) >= 0) continue;
      std::vector<std::string> lines = {draft_.RouteLine(name) + "   ; refused"};
      Add("table-route-extra", "table-route-extra-" + Name(name),
          "route " + Name(name) + " of the layout has no row in the table", 0, out_.checks++,
          lines);
    }
    for (size_t a = 0; a < t_.rows.size(); a++)
      for (size_t b = a + 1; b < t_.rows.size(); b++) Pair((int)a, (int)b);
    std::set<int> signals;
    for (size_t i = 0; i < t_.rows.size(); i++)
      if (signals.insert(t_.rows[i].route.signal).second) Approach((int)i);
    return out_;
  }

 private:
  void Add(const std::string &rule, const std::string &name, const std::string &what, int line,
           int check, const std::vector<std::string> &lines) {
    out_.findings.push_back({rule, name, what, line, check, lines});
  }

  void RowAlone(int i) {
    const TableRow &row = t_.rows[i];
    int r = n_.Route(row.route);
    std::string name = Name(row.route);
    if (r < 0) {
      std::string lacks = Numbers::Of(n_.signal, row.route.signal) < 0
                              ? "signal " + Num(row.route.signal)
                          : Numbers::Of(n_.exit, row.route.exit) < 0 ? "exit " + Num(row.route.exit)
                                                                     : "route " + name;
      std::vector<std::string> lines,
          terms = {Num(row.route.signal) + "RSR", Num(row.route.exit) + "ESR"};
      draft_.SetRoute(row.route, &lines);
      for (int t : row.tracks) terms.push_back(Num(t) + "RR");
      Draft::Verify(terms, &lines);
      Add("table-route-missing", "table-route-missing-" + name,
          Row(row) + ": the layout has no " + lacks, row.line, i, lines);
      return;
    }
    const RouteRule &rt = l_.routes[r];
    std::vector<int> tracks = TracksOf(l_, rt);
    if (tracks != row.tracks) {
      std::vector<std::string> terms, lines;
      for (int t : row.tracks)
        if (std::find(tracks.begin(), tracks.end(), t) == tracks.end())
          terms.push_back(Num(t) + "RR");
      for (int t : tracks)
        if (std::find(row.tracks.begin(), row.tracks.end(), t) == row.tracks.end())
          terms.push_back("!" + Num(t) + "RR");
      if (!terms.empty()) {
        draft_.SetRoute(row.route, &lines);
        Draft::Verify(terms, &lines);
      }
      Add("table-tracks", "table-tracks-" + name,
          Row(row) + ": its tracks are " + Joined(row.tracks) + " in the table, " + Joined(tracks) +
              " in the layout",
          row.line, i, lines);
    }
    std::vector<TablePoint> points = PointsOf(l_, rt);
    std::vector<std::string> terms;
    for (const TablePoint &p : row.points) {
      bool same = false;
      for (const TablePoint &q : points)
        same = same || (q.number == p.number && q.reverse == p.reverse);
      if (same) continue;
      std::string sw = Num(p.number);
      terms.push_back(sw + (p.reverse ? "RWK" : "NWK"));
      terms.push_back("!" + sw + (p.reverse ? "NWK" : "RWK"));
      terms.push_back(sw + "LK");
    }
    for (const TablePoint &q : points) {
      bool named = false;
      for (const TablePoint &p : row.points) named = named || p.number == q.number;
      if (!named) terms.push_back("!" + Num(q.number) + "LK");
    }
    if (!terms.empty()) {
      std::vector<std::string> lines;
      draft_.SetRoute(row.route, &lines);
      Draft::Verify(terms, &lines);
      Add("table-points", "table-points-" + name,
          Row(row) + ": its points are " + Points(row.points) + " in the table, " + Points(points) +
              " in the layout",
          row.line, i, lines);
    }
    Beyond(i, rt);
  }

  // The overlap beyond the route's exit and its flank points, as the table and the layout
  // give them; a route set shows each: its overlap sections held (OLR), its flank points
  // locked (FLK) where they lie.
  void Beyond(int i, const RouteRule &rt) {
    const TableRow &row = t_.rows[i];
    std::string name = Name(row.route), x = Num(row.route.exit);
    std::vector<int> overlap;
    for (int s : l_.exits[rt.exit].overlap) overlap.push_back(l_.sections[s].number);
    if (overlap != row.overlap) {
      std::vector<std::string> terms, lines;
      if (row.overlap.empty() != overlap.empty())
        terms.push_back((row.overlap.empty() ? "!" : "") + x + "OVR");
      for (int t : row.overlap)
        if (std::find(overlap.begin(), overlap.end(), t) == overlap.end())
          terms.push_back(Num(t) + "OLR");
      for (int t : overlap)
        if (std::find(row.overlap.begin(), row.overlap.end(), t) == row.overlap.end())
          terms.push_back("!" + Num(t) + "OLR");
      if (!terms.empty()) {
        draft_.SetRoute(row.route, &lines);
        Draft::Verify(terms, &lines);
      }
      Add("table-overlap", "table-overlap-" + name,
          Row(row) + ": its overlap is " + Joined(row.overlap) + " in the table, " +
              Joined(overlap) + " in the layout",
          row.line, i, lines);
    }
    auto has = [](const std::vector<TablePoint> &v, const TablePoint &p, bool position) {
      for (const TablePoint &q : v)
        if (q.number == p.number && (!position || q.reverse == p.reverse)) return true;
      return false;
    };
    // The overlap's points, where the row names them.
    std::vector<TablePoint> points;
    for (const SwitchNeed &n : l_.exits[rt.exit].overlapSwitches)
      points.push_back({l_.switches[n.sw].number, n.reverse});
    std::vector<std::string> wanted;
    for (const TablePoint &p : row.overlapPoints) {
      if (has(points, p, true)) continue;
      std::string sw = Num(p.number);
      wanted.push_back("!" + sw + (p.reverse ? "NWK" : "RWK"));
      wanted.push_back(sw + "OLK");
    }
    for (const TablePoint &q : points)
      if (!row.overlapPoints.empty() && !has(row.overlapPoints, q, false))
        wanted.push_back("!" + Num(q.number) + "OLK");
    if (!wanted.empty()) {
      std::vector<std::string> lines;
      draft_.SetRoute(row.route, &lines);
      Draft::Verify(wanted, &lines);
      Add("table-overlap", "table-overlap-points-" + name,
          Row(row) + ": its overlap's points are " + Points(row.overlapPoints) + " in the table, " +
              Points(points) + " in the layout",
          row.line, i, lines);
    }
    std::vector<TablePoint> flank = FlankOf(l_, rt);
    std::vector<std::string> terms;
    for (const TablePoint &p : row.flank) {
      if (has(flank, p, true)) continue;
      std::string sw = Num(p.number);
      terms.push_back(sw + (p.reverse ? "RWK" : "NWK"));
      terms.push_back("!" + sw + (p.reverse ? "NWK" : "RWK"));
      terms.push_back(sw + "FLK");
    }
    for (const TablePoint &q : flank)
      if (!has(row.flank, q, false)) terms.push_back("!" + Num(q.number) + "FLK");
    if (!terms.empty()) {
      std::vector<std::string> lines;
      draft_.SetRoute(row.route, &lines);
      Draft::Verify(terms, &lines);
      Add("table-flank", "table-flank-" + name,
          Row(row) + ": its flank points are " + Points(row.flank) + " in the table, " +
              Points(flank) + " in the layout",
          row.line, i, lines);
    }
  }

  void Pair(int a, int b) {
    const TableRow &ra = t_.rows[a], &rb = t_.rows[b];
    if (ra.route.signal == rb.route.signal) return;  // one signal, one route at a time
    int la = n_.Route(ra.route), lb = n_.Route(rb.route);
    if (la < 0 || lb < 0) return;  // a missing route is a finding of its own
    auto names = [](const TableRow &x, const TableRow &y) {
      for (const TableRoute &c : x.conflicts)
        if (c.signal == y.route.signal && c.exit == y.route.exit) return true;
      return false;
    };
    bool table = names(ra, rb) || names(rb, ra), layout = l_.Conflict(la, lb);
    if (table == layout) return;
    std::string both = "rows " + Name(ra.route) + " (line " + Num(ra.line) + ") and " +
                       Name(rb.route) + " (line " + Num(rb.line) + ")";
    std::vector<std::string> lines;
    draft_.SetRoute(ra.route, &lines);
    std::string g = Num(rb.route.signal);
    if (table) {
      lines.push_back(draft_.RouteLine(rb.route) + "   ; refused");
      Draft::Verify({"!" + g + "RSR"}, &lines);
      Add("table-conflict", "table-conflict-" + Name(ra.route) + "-" + Name(rb.route),
          both + ": the table names them conflicting, the layout lets them be set together",
          ra.line, a, lines);
      return;
    }
    draft_.SetRoute(rb.route, &lines);
    std::vector<std::string> terms = {Num(ra.route.signal) + "RSR", g + "RSR",
                                      Num(ra.route.exit) + "ESR"};
    if (rb.route.exit != ra.route.exit) terms.push_back(Num(rb.route.exit) + "ESR");
    Draft::Verify(terms, &lines);
    Add("table-conflict", "table-conflict-" + Name(ra.route) + "-" + Name(rb.route),
        both + ": the table lets them be set together, the layout makes them conflict (" +
            l_.Why(la, lb) + ")",
        ra.line, a, lines);
  }

  // Approach locking of the row's signal, compared once, at its first row.
  void Approach(int i) {
    const TableRow &row = t_.rows[i];
    int g = Numbers::Of(n_.signal, row.route.signal);
    if (g < 0) return;  // the missing route says so
    const SignalRule &sig = l_.signals[g];
    std::string s = Num(sig.number), own = Num(l_.sections[sig.section].number);
    // A route of the signal that the layout has, to clear it by: the row's, or another.
    const TableRow *by = nullptr;
    for (const TableRow &o : t_.rows)
      if (!by && o.route.signal == row.route.signal && n_.Route(o.route) >= 0) by = &o;
    std::vector<int> beyond = ApproachOf(l_, sig), named;
    for (int t : row.approach)  // its own section, when named, is its own still
      if (t != l_.sections[sig.section].number) named.push_back(t);
    std::vector<int> tableSet = named, layoutSet = beyond;
    std::sort(tableSet.begin(), tableSet.end());
    std::sort(layoutSet.begin(), layoutSet.end());
    auto words = [&](bool locked, const std::vector<int> &sections) {
      if (!locked) return std::string("none");
      return sections.empty() ? "its own track " + own
                              : "its own track " + own + " and " + Joined(sections);
    };
    if (row.approachLocked != sig.approachLocked || tableSet != layoutSet) {
      // Where a train on a track of one approach and not the other shows the difference: a
      // cancel keeps the route where the table locks it and releases it where it does not.
      int track = -1;
      bool kept = false;
      if (row.approachLocked != sig.approachLocked) {
        track = sig.section;
        kept = row.approachLocked;
      } else {
        for (int t : named)
          if (track < 0 && std::find(beyond.begin(), beyond.end(), t) == beyond.end())
            track = Numbers::Of(n_.section, t), kept = true;
        for (int t : beyond)
          if (track < 0 && std::find(named.begin(), named.end(), t) == named.end())
            track = Numbers::Of(n_.section, t), kept = false;
      }
      std::vector<std::string> lines;
      if (by && track >= 0) {
        draft_.SetRoute(by->route, &lines);
        draft_.Train(g, l_.sections[track].number, kTrainSpeed, &lines);
        lines.push_back("CANCEL " + s);
        Draft::Verify(kept ? std::vector<std::string>{s + "INR", s + "RSR", "!" + s + "ASR"}
                           : std::vector<std::string>{"!" + s + "INR", "!" + s + "RSR", s + "ASR"},
                      &lines);
      }
      Add("table-approach", "table-approach-" + s,
          Row(row) + ": signal " + s + "'s approach locking is " +
              words(row.approachLocked, named) + " in the table, " +
              words(sig.approachLocked, beyond) + " in the layout",
          row.line, i, lines);
    }
    if (!row.approachLocked || !sig.approachLocked || std::fabs(row.release - sig.release) < 1e-9)
      return;
    // A train so slow that it is still on its way when both releases have run out; looked at
    // between the two, where the table's has run out and the layout's not, or the other way.
    std::vector<std::string> lines;
    double gapMs = std::fabs(row.release - sig.release) * 1000;
    int margin = std::min(1000, (int)(gapMs / 2) / kStepMs * kStepMs);
    double length = l_.sections[sig.section].length;
    double metres = sig.up ? length : draft_.AwayMetres(length);
    double speed = std::floor(metres / (std::max(row.release, sig.release) + 10) * 1000) / 1000;
    if (by && margin >= 2 * kStepMs && speed >= 0.01) {
      draft_.SetRoute(by->route, &lines);
      if (sig.up)
        draft_.Train(g, l_.sections[sig.section].number, speed, &lines);
      else
        draft_.TrainAway(l_.sections[sig.section], speed, &lines);
      lines.push_back("CANCEL " + s);
      bool released = row.release < sig.release;
      int at = released ? Ms(row.release) + margin : Ms(row.release) - margin;
      lines.push_back("WAIT " + Num(at));
      Draft::Verify(released ? std::vector<std::string>{"!" + s + "INR", "!" + s + "RSR", s + "ASR"}
                             : std::vector<std::string>{s + "INR", s + "RSR", "!" + s + "ASR"},
                    &lines);
    }
    Add("table-release", "table-release-" + s,
        Row(row) + ": signal " + s + "'s time release is " + Seconds(row.release) +
            " s in the table, " + Seconds(sig.release) + " s in the layout",
        row.line, i, lines);
  }

  const Rules &l_;
  const Table &t_;
  Numbers n_;
  Draft draft_;
  TableComparison out_;
};

}  // namespace

TableComparison CompareTable(const Rules &layout, const Table &table) {
  return Comparison(layout, table).Run();
}

Rules TableRules(const Rules &layout, const Table &table) {
  Rules r = layout;
  Numbers n(layout);
  r.routes.clear();
  for (SignalRule &g : r.signals) {
    g.routes.clear();
    g.approachLocked = false;
    g.approach.clear();
    g.release = 0;
  }
  // The overlaps too are the table's, one an exit, as the first row ending there gives it;
  // the switches an overlap needs the table does not name: they are the layout's where its
  // overlap has the same sections.
  // A table gives no time release: an overlap the layout lacks has none to check.
  for (ExitRule &x : r.exits) {
    if (!x.hasOverlap) x.overlapRelease = -1;
    x.hasOverlap = false;
    x.overlap.clear();
    x.overlapSwitches.clear();
  }
  std::set<int> overlapGiven;
  std::vector<int> rowOf;  // route -> its row
  std::set<int> placed;    // signals whose approach a row has given
  for (size_t i = 0; i < table.rows.size(); i++) {
    const TableRow &row = table.rows[i];
    RouteRule rt;
    rt.signal = Numbers::Of(n.signal, row.route.signal);
    rt.exit = Numbers::Of(n.exit, row.route.exit);
    bool known = rt.signal >= 0 && rt.exit >= 0;
    for (int t : row.tracks) {
      int s = Numbers::Of(n.section, t);
      known = known && s >= 0;
      rt.sections.push_back(s);
    }
    for (const TablePoint &p : row.points) {
      int w = Numbers::Of(n.sw, p.number);
      if (w < 0) {
        known = false;
        continue;
      }
      SwitchNeed need;
      need.sw = w;
      need.reverse = p.reverse;
      auto at = std::find(rt.sections.begin(), rt.sections.end(), r.switches[w].section);
      need.holder = at == rt.sections.end() ? 0 : (int)(at - rt.sections.begin());
      rt.switches.push_back(need);
    }
    if (rt.signal >= 0 && placed.insert(rt.signal).second) {
      SignalRule &g = r.signals[rt.signal];
      g.approachLocked = row.approachLocked;
      g.release = row.approachLocked ? row.release : 0;
      if (row.approachLocked) g.approach.push_back(g.section);  // its own section first
      for (int t : row.approach) {
        int s = Numbers::Of(n.section, t);
        if (s >= 0 && s != g.section) g.approach.push_back(s);
      }
    }
    for (const TablePoint &p : row.flank) {
      int w = Numbers::Of(n.sw, p.number);
      if (w >= 0) rt.flank.push_back({w, p.reverse, 0});
    }
    if (rt.exit >= 0 && overlapGiven.insert(rt.exit).second) {
      ExitRule &x = r.exits[rt.exit];
      for (int t : row.overlap) {
        int s = Numbers::Of(n.section, t);
        if (s >= 0) x.overlap.push_back(s);
      }
      x.hasOverlap = !x.overlap.empty();
      for (const TablePoint &p : row.overlapPoints) {
        int w = Numbers::Of(n.sw, p.number);
        if (w >= 0) x.overlapSwitches.push_back({w, p.reverse, 0});
      }
      if (row.overlapPoints.empty() && x.overlap == layout.exits[rt.exit].overlap)
        x.overlapSwitches = layout.exits[rt.exit].overlapSwitches;
    }
    if (!known) continue;
    r.signals[rt.signal].routes.push_back((int)r.routes.size());
    r.routes.push_back(rt);
    rowOf.push_back((int)i);
  }
  size_t count = r.routes.size();
  r.conflicts.assign(count * count, 0);
  for (size_t a = 0; a < count; a++)
    for (size_t b = 0; b < count; b++) {
      if (a == b) continue;
      const TableRow &ra = table.rows[rowOf[a]];
      const TableRoute &rb = table.rows[rowOf[b]].route;
      bool named = r.routes[a].signal == r.routes[b].signal;
      for (const TableRoute &c : ra.conflicts)
        named = named || (c.signal == rb.signal && c.exit == rb.exit);
      if (named) r.conflicts[a * count + b] = r.conflicts[b * count + a] = 1;
    }
  return r;
}

bool ScenarioFails(Driver &driver, const std::string &layout,
                   const std::vector<std::string> &lines) {
  if (driver.Run("LOAD " + layout) != CommandOutcome::kRan) return true;
  for (const std::string &line : lines) {
    size_t mark = line.find("   ; refused");
    bool refused = mark != std::string::npos;
    if ((driver.Run(line.substr(0, mark)) == CommandOutcome::kRan) == refused) return true;
  }
  return false;
}

std::string TableText(const Rules &l) {
  std::string out =
      "# The control table written from " + l.path +
      ". It repeats whatever mistakes the layout holds:\n"
      "# check every row against the signalling plan before the table is used to test it.\n"
      "signal,exit,points,tracks,conflicts,approach,release,overlap,flank\n";
  for (size_t r = 0; r < l.routes.size(); r++) {
    const RouteRule &rt = l.routes[r];
    const SignalRule &g = l.signals[rt.signal];
    std::vector<int> tracks = TracksOf(l, rt);
    std::vector<TablePoint> points = PointsOf(l, rt);
    std::string conflicts;
    for (size_t o = 0; o < l.routes.size(); o++)
      if (o != r && l.routes[o].signal != rt.signal && l.Conflict((int)r, (int)o))
        conflicts += (conflicts.empty() ? "" : " ") + l.RouteName((int)o);
    std::vector<int> beyond = ApproachOf(l, g);
    std::string overlap;
    for (int s : l.exits[rt.exit].overlap)
      overlap += (overlap.empty() ? "" : " ") + Num(l.sections[s].number);
    for (const SwitchNeed &n : l.exits[rt.exit].overlapSwitches)
      overlap += " " + Num(l.switches[n.sw].number) + (n.reverse ? "R" : "N");
    std::string approach = !g.approachLocked ? "none" : beyond.empty() ? "own" : Joined(beyond);
    out += Num(g.number) + "," + Num(l.exits[rt.exit].number) + "," +
           CsvField(points.empty() ? "" : Points(points)) + "," + CsvField(Joined(tracks)) + "," +
           CsvField(conflicts) + "," + approach + "," +
           (g.approachLocked ? Seconds(g.release) : "") + "," + CsvField(overlap) + "," +
           CsvField(rt.flank.empty() ? "" : Points(FlankOf(l, rt))) + "\n";
  }
  return out;
}

}  // namespace explore

int RunWriteTable(const std::string &layout) {
  explore::Rules rules;
  std::string err;
  if (!explore::ReadRules(layout, &rules, &err)) {
    fprintf(stderr, "qelco-test: %s\n", err.c_str());
    return 2;
  }
  fputs(explore::TableText(rules).c_str(), stdout);
  return 0;
}
