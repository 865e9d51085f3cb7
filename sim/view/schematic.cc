#include "sim/view/schematic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace sim {
namespace view {

namespace {

const double kPlainGap = 8;    // between sections joined end to end
const double kSwitchGap = 24;  // room for the diagonal of a switch leg
const double kCrossGap = 40;   // room for a line's joins to its side of a diamond, a row away
const int kAlignTries = 8;     // rounds of moving the two sides of diamonds level with each other
const int kRowTries = 64;
// No row yet. Rows are counted from the first line's, either way, so -1 is a row like any other.
const int kNoRow = std::numeric_limits<int>::min();

// Long sections draw longer, but only a little: a 10 km section must not push the rest of the
// layout off the screen.
double Width(double length) {
  double w = 60 + 20 * std::log2(std::max(length, 1.0) / 100);
  return std::min(140.0, std::max(40.0, w));
}

// Strokes already on each row, as start -> end, none overlapping. Rows are counted in half
// rows: lines stand on whole rows (even numbers), a crossover may stand between two of them.
class Rows {
 public:
  bool Free(int row, double from, double to) const {
    auto r = rows_.find(row);
    if (r == rows_.end()) return true;
    // Strokes may touch end to end (a join), never overlap.
    auto it = r->second.lower_bound(to);
    if (it == r->second.begin()) return true;
    --it;
    return it->second <= from;
  }
  void Take(int row, double from, double to) { rows_[row][from] = to; }
  // The first free whole row in the order base (when onBase), base+1, base-1, base+2, ...
  int Pick(int base, bool onBase, double from, double to) {
    for (int k = onBase ? 0 : 1; k < kRowTries; k++) {
      int row = base + 2 * (k % 2 ? 1 : -1) * ((k + 1) / 2);
      if (Free(row, from, to)) {
        Take(row, from, to);
        return row;
      }
    }
    int row = rows_.empty() ? 0 : (rows_.rbegin()->first / 2 + 1) * 2;
    Take(row, from, to);
    return row;
  }
  // The first free whole row on one side of base (way -1 above it, 1 below), nearest first.
  int Beyond(int base, int way, double from, double to) {
    int row = base;
    for (int k = 0; k < kRowTries; k++) {
      row += 2 * way;
      if (Free(row, from, to)) break;
    }
    Take(row, from, to);
    return row;
  }
  // A free row strictly between rows a and b, the middle first; kNoRow when there is none.
  int Between(int a, int b, double from, double to) {
    int lo = std::min(a, b), hi = std::max(a, b);
    std::vector<int> tries;
    for (int r = lo + 1; r < hi; r++) tries.push_back(r);
    std::stable_sort(tries.begin(), tries.end(), [&](int x, int y) {
      return std::abs(2 * x - lo - hi) < std::abs(2 * y - lo - hi);
    });
    for (int r : tries)
      if (Free(r, from, to)) {
        Take(r, from, to);
        return r;
      }
    return kNoRow;
  }

 private:
  std::map<int, std::map<double, double>> rows_;
};

// The drawing of the sections as it is worked out, phase by phase: the joins, an order to
// place them in, the sidings that float back from a switch, then each one's x and row.
struct Drawing {
  explicit Drawing(const Interlocking &il)
      : secs(il.sections()),
        sws(il.switches()),
        n((int)secs.size()),
        succ(n),
        pred(n),
        w(n),
        rank(n),
        floating(n, 0),
        x(n, 0),
        minX(n, 0),
        crosses(n, kNone),
        row(n, 0),
        aslant(n, 0),
        ya(n, 0),
        yb(n, 0) {}
  const std::vector<Section> &secs;
  const std::vector<Switch> &sws;
  const int n;
  // Joins in the up direction: the up end of s meets the down end of each of succ[s].
  std::vector<std::vector<int>> succ, pred;
  std::vector<double> w;
  std::vector<int> order, rank;
  std::vector<char> floating;
  std::vector<std::vector<int>> chains;  // each from the switch leg back to the source
  std::vector<double> x;
  std::vector<double> minX;  // how far up the drawing a section must start, at least
  // A running line that crosses another on a diamond crosses it in the drawing: crosses[s]
  // is the section of the other line that s, a section of the line crossing over, crosses.
  std::vector<int> crosses;
  std::vector<int> row;
  // A crossover that shares its stretch with another runs as a diagonal: its sections' down
  // and up ends at heights ya and yb rather than on a row.
  std::vector<char> aslant;
  std::vector<double> ya, yb;

  bool SwitchEdge(int s, int t) const {
    return secs[s].ends[kUp].sw != kNone || secs[t].ends[kDown].sw != kNone;
  }
  double Gap(int s, int t) const {
    if (crosses[s] != kNone || crosses[t] != kNone) return kCrossGap;
    return SwitchEdge(s, t) ? kSwitchGap : kPlainGap;
  }
  bool Forward(int p, int s) const { return rank[p] < rank[s]; }
};

void FindJoins(Drawing *d) {
  for (int s = 0; s < d->n; s++) {
    const SectionEnd &up = d->secs[s].ends[kUp];
    if (up.sw != kNone) {
      d->succ[s] = {d->sws[up.sw].normalLeg, d->sws[up.sw].reverseLeg};
    } else if (up.next != kNone) {
      d->succ[s] = {up.next};
    }
    for (int t : d->succ[s]) d->pred[t].push_back(s);
    d->w[s] = Width(d->secs[s].length);
  }
}

// Topological order; a loop of track (every section of it having a predecessor) is broken
// at its lowest-numbered section, whose joins from inside the loop are then ignored.
void OrderSections(Drawing *d) {
  const int n = d->n;
  std::vector<int> indeg(n);
  std::vector<char> done(n, 0);
  for (int s = 0; s < n; s++) indeg[s] = (int)d->pred[s].size();
  std::vector<int> ready;
  for (int s = n - 1; s >= 0; s--)
    if (indeg[s] == 0) ready.push_back(s);
  int nextForced = 0;
  while ((int)d->order.size() < n) {
    if (ready.empty()) {
      while (done[nextForced]) nextForced++;
      ready.push_back(nextForced);
    }
    int s = ready.back();
    ready.pop_back();
    if (done[s]) continue;
    done[s] = 1;
    d->order.push_back(s);
    for (int t : d->succ[s])
      if (!done[t] && --indeg[t] == 0) ready.push_back(t);
  }
  for (int i = 0; i < n; i++) d->rank[d->order[i]] = i;
}

// A siding that runs into the reverse leg of a switch from nowhere is drawn ending at the
// switch, not starting at the far left: its sections "float" back from the switch.
void FindFloatingSidings(Drawing *d) {
  for (int s = 0; s < d->n; s++) {
    if (!d->pred[s].empty()) continue;
    std::vector<int> chain = {s};
    int u = s;
    while (d->succ[u].size() == 1 && d->pred[d->succ[u][0]].size() == 1) {
      u = d->succ[u][0];
      if (std::find(chain.begin(), chain.end(), u) != chain.end()) break;
      chain.push_back(u);
    }
    if (d->succ[u].size() != 1) continue;
    int t = d->succ[u][0];
    const SectionEnd &down = d->secs[t].ends[kDown];
    if (down.sw == kNone || d->sws[down.sw].reverseLeg != u) continue;
    std::reverse(chain.begin(), chain.end());
    for (int c : chain) d->floating[c] = 1;
    d->chains.push_back(chain);
  }
}

void PlaceAlong(Drawing *d) {
  d->x = d->minX;
  for (int s : d->order) {
    if (d->floating[s]) continue;
    for (int p : d->pred[s])
      if (!d->floating[p] && d->Forward(p, s))
        d->x[s] = std::max(d->x[s], d->x[p] + d->w[p] + d->Gap(p, s));
  }
  for (const std::vector<int> &chain : d->chains) {
    int after = d->succ[chain[0]][0];
    for (int c : chain) {
      d->x[c] = d->x[after] - d->Gap(c, after) - d->w[c];
      after = c;
    }
  }
}

// A line: sections joined straight through (plain links and normal legs), drawn on one row.
struct Line {
  std::vector<int> secs;
  int from = kNone;       // the section it branches from through a reverse leg, if any
  int into = kNone;       // the section it runs into through a reverse leg, if any
  double x1 = 0, x2 = 0;  // what it takes of its row, the diagonals of its joins included
  int row = kNoRow;
  // A part of a line that crosses another on a diamond: the diamond's split (kNone for any
  // other line), and which part: -1 before the diamond, 0 its side of it, 1 after it.
  int split = kNone;
  int part = 0;
};

// Whether the join from the up end of s to the down end of t is no switch's reverse leg.
bool Straight(const Drawing &d, int s, int t) {
  const SectionEnd &up = d.secs[s].ends[kUp], &down = d.secs[t].ends[kDown];
  if (up.sw != kNone && d.sws[up.sw].reverseLeg == t) return false;
  return down.sw == kNone || d.sws[down.sw].reverseLeg != s;
}

std::vector<Line> FindLines(const Drawing &d, std::vector<int> *lineOf) {
  std::vector<Line> lines;
  lineOf->assign(d.n, kNone);
  auto straightPred = [&](int s) {
    for (int p : d.pred[s])
      if (d.Forward(p, s) && d.floating[p] == d.floating[s] && Straight(d, p, s)) return p;
    return (int)kNone;
  };
  for (int s : d.order) {
    if ((*lineOf)[s] != kNone || straightPred(s) != kNone) continue;
    Line line;
    for (int u = s; u != kNone;) {
      (*lineOf)[u] = (int)lines.size();
      line.secs.push_back(u);
      int next = kNone;
      for (int t : d.succ[u])
        if ((*lineOf)[t] == kNone && straightPred(t) == u) next = t;
      u = next;
    }
    int first = line.secs.front(), last = line.secs.back();
    for (int p : d.pred[first])
      if (d.Forward(p, first) && !d.floating[p]) line.from = p;
    for (int t : d.succ[last])
      if (d.Forward(last, t) && !Straight(d, last, t)) line.into = t;
    line.x1 = line.from != kNone ? d.x[line.from] + d.w[line.from] : d.x[first];
    line.x2 = line.into != kNone ? std::max(d.x[line.into], d.x[last] + d.w[last])
                                 : d.x[last] + d.w[last];
    lines.push_back(line);
  }
  return lines;
}

// The crossovers that share a stretch with another between the same two rows (a scissors, a
// diamond, two side by side the same way): a level stroke between the rows would hide one
// under the other or send one round the outside, so each runs as a diagonal instead. Found
// by a sweep along each pair of rows; pairs[i] is the pair of rows crossovers[i] joins.
std::vector<char> Sharing(const std::vector<Line> &lines, const std::vector<int> &crossovers,
                          const std::vector<std::pair<int, int>> &pairs) {
  std::vector<char> out(lines.size(), 0);
  std::vector<int> order(crossovers.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = (int)i;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (pairs[a] != pairs[b]) return pairs[a] < pairs[b];
    return lines[crossovers[a]].x1 < lines[crossovers[b]].x1;
  });
  int widest = kNone;  // of the pair's crossovers so far, the one reaching furthest up
  for (size_t k = 0; k < order.size(); k++) {
    int i = order[k];
    if (k == 0 || pairs[i] != pairs[order[k - 1]]) widest = kNone;
    const Line &l = lines[crossovers[i]];
    if (widest != kNone && l.x1 < lines[crossovers[widest]].x2) {
      out[crossovers[i]] = 1;
      out[crossovers[widest]] = 1;
    }
    if (widest == kNone || l.x2 > lines[crossovers[widest]].x2) widest = i;
  }
  return out;
}

// Crossover l as a diagonal from a quarter row off the row it leaves (its down end) to a
// quarter row off the row it runs into, so its joins still leave the points aslant and two
// that share the stretch cross between the rows, or run side by side.
void Aslant(Drawing *d, const Line &l, int from, int into) {
  const double quarter = kRowHeight / 4, way = into > from ? 1 : -1;
  const double y1 = from * kRowHeight / 2 + way * quarter,
               y2 = into * kRowHeight / 2 - way * quarter;
  const double x1 = d->x[l.secs.front()], x2 = d->x[l.secs.back()] + d->w[l.secs.back()];
  auto at = [&](double x) { return x2 > x1 ? y1 + (y2 - y1) * (x - x1) / (x2 - x1) : y1; };
  for (int s : l.secs) {
    d->aslant[s] = 1;
    d->ya[s] = at(d->x[s]);
    d->yb[s] = at(d->x[s] + d->w[s]);
  }
}

// Where two running lines (neither a crossover) cross on a diamond, the one with fewer
// sections (the later when they tie) crosses the other in the drawing. Marks crosses[] of its
// side of the diamond. A line crosses at most one other, and a line crossed is crossed only.
void ChooseCrossings(Drawing *d) {
  std::vector<int> lineOf;
  std::vector<Line> lines = FindLines(*d, &lineOf);
  std::vector<int> role(lines.size(), 0);  // 1 crossing over another, 2 crossed
  auto running = [&](int l) { return lines[l].from == kNone || lines[l].into == kNone; };
  for (int a = 0; a < d->n; a++) {
    int b = d->secs[a].crossing;
    if (b == kNone || b < a || d->floating[a] || d->floating[b]) continue;
    int la = lineOf[a], lb = lineOf[b];
    if (la == lb || !running(la) || !running(lb)) continue;
    if (lines[la].secs.size() < lines[lb].secs.size() ||
        (lines[la].secs.size() == lines[lb].secs.size() && la > lb)) {
      std::swap(a, b);
      std::swap(la, lb);
    }
    if (role[lb] != 0 || role[la] == 1) continue;
    role[lb] = 1;
    role[la] = 2;
    d->crosses[b] = a;
  }
}

// Lays the sections along, moving either side of each such diamond up the drawing until the
// two sides' middles meet (in a few rounds: moving one may move the other). A line from
// nowhere that crosses is then drawn ending at the diamond, as a floating siding is.
void PlaceDiamonds(Drawing *d) {
  PlaceAlong(d);
  for (int k = 0; k < kAlignTries; k++) {
    bool moved = false;
    for (int b = 0; b < d->n; b++) {
      int a = d->crosses[b];
      if (a == kNone) continue;
      double mb = d->x[b] + d->w[b] / 2, ma = d->x[a] + d->w[a] / 2;
      if (std::abs(ma - mb) < 0.01) continue;
      int left = mb < ma ? b : a;
      d->minX[left] = d->x[left] + std::abs(ma - mb);
      moved = true;
    }
    if (!moved) break;
    PlaceAlong(d);
  }
  for (int b = 0; b < d->n; b++) {
    if (d->crosses[b] == kNone) continue;
    std::vector<int> chain;
    int u = b;
    while (d->pred[u].size() == 1) {
      int p = d->pred[u][0];
      if (d->succ[p].size() != 1 || !d->Forward(p, u) || d->floating[p]) break;
      chain.push_back(p);
      u = p;
    }
    if (!d->pred[u].empty()) continue;
    int after = b;
    for (int c : chain) {
      d->x[c] = d->x[after] - d->Gap(c, after) - d->w[c];
      after = c;
    }
  }
}

// A line that crosses another on a diamond, in three lines: the part before the diamond, its
// side of it, the rest. Each split is {the section crossed, before, side, after} (kNone for
// a part that is empty).
std::vector<std::vector<int>> SplitCrossings(const Drawing &d, std::vector<Line> *lines,
                                             std::vector<int> *lineOf) {
  std::vector<std::vector<int>> splits;
  const size_t count = lines->size();
  for (size_t i = 0; i < count; i++) {
    Line whole = (*lines)[i];
    size_t at = 0;
    while (at < whole.secs.size() && d.crosses[whole.secs[at]] == kNone) at++;
    if (at == whole.secs.size()) continue;
    const int split = (int)splits.size();
    std::vector<int> parts = {d.crosses[whole.secs[at]], kNone, kNone, kNone};
    auto add = [&](size_t from, size_t to, int part) {
      if (from >= to) return;
      Line l;
      l.secs.assign(whole.secs.begin() + (long)from, whole.secs.begin() + (long)to);
      l.from = from == 0 ? whole.from : kNone;
      l.into = to == whole.secs.size() ? whole.into : kNone;
      l.x1 = from == 0 ? whole.x1 : d.x[l.secs.front()];
      l.x2 = to == whole.secs.size() ? whole.x2 : d.x[l.secs.back()] + d.w[l.secs.back()];
      l.split = split;
      l.part = part;
      // The first part keeps the line's place in the list; the others go at its end.
      int index = parts[1] == kNone && parts[2] == kNone ? (int)i : (int)lines->size();
      if (index == (int)lines->size())
        lines->push_back(l);
      else
        (*lines)[index] = l;
      for (int s : l.secs) (*lineOf)[s] = index;
      parts[(size_t)part + 2] = index;
    };
    add(0, at, -1);
    add(at, at + 1, 0);
    add(at + 1, whole.secs.size(), 1);
    splits.push_back(parts);
  }
  return splits;
}

// A line stays on one row. One that leaves another through a reverse leg (a branch, a loop)
// takes the nearest free row beside it, below first; a siding that floats back from a switch
// goes beside the line of that switch; a crossover, which leaves one line and runs into
// another, stands between their rows, placed once the lines it joins are; crossovers that share
// a stretch run as diagonals between the rows. A line that crosses another on a diamond goes
// before the diamond on one side of the other line and after it on the other.
void PickRows(Drawing *d) {
  std::vector<int> lineOf;
  std::vector<Line> lines = FindLines(*d, &lineOf);
  std::vector<std::vector<int>> splits = SplitCrossings(*d, &lines, &lineOf);
  std::vector<int> sides(splits.size(), 0);  // where the part before each diamond goes
  auto rowOf = [&](int s) { return s == kNone ? kNoRow : lines[lineOf[s]].row; };
  auto crossover = [&](const Line &l) { return l.from != kNone && l.into != kNone; };
  // The crossovers that touch each line, for a line from nowhere to find its neighbour.
  std::vector<std::vector<int>> touching(lines.size());
  for (size_t c = 0; c < lines.size(); c++)
    if (crossover(lines[c])) {
      touching[lineOf[lines[c].from]].push_back((int)c);
      touching[lineOf[lines[c].into]].push_back((int)c);
    }
  Rows rows;
  // The running lines first, then those that cross them on diamonds, then the crossovers
  // between them, then the floating sidings.
  auto pass = [&](const Line &l) {
    return l.split != kNone ? 1 : crossover(l) ? 2 : d->floating[l.secs.front()] ? 3 : 0;
  };
  std::vector<char> sharing;
  for (int p = 0; p < 4; p++) {
    if (p == 1) {
      // Before each diamond above the line crossed, unless the line crossing over leaves (or
      // runs into) a line on the other side.
      for (size_t k = 0; k < splits.size(); k++) {
        int crossed = rowOf(splits[k][0]), before = splits[k][1], after = splits[k][3];
        int leaves = before != kNone ? rowOf(lines[before].from) : kNoRow;
        int enters = after != kNone ? rowOf(lines[after].into) : kNoRow;
        sides[k] = (leaves != kNoRow && leaves > crossed) || (enters != kNoRow && enters < crossed)
                       ? 1
                       : -1;
      }
    }
    if (p == 2) {
      // The running lines have their rows: which crossovers between them share a stretch.
      std::vector<int> between;
      std::vector<std::pair<int, int>> pairs;
      for (size_t c = 0; c < lines.size(); c++) {
        if (!crossover(lines[c])) continue;
        int a = rowOf(lines[c].from), b = rowOf(lines[c].into);
        if (a == kNoRow || b == kNoRow || a == b) continue;
        between.push_back((int)c);
        pairs.emplace_back(std::min(a, b), std::max(a, b));
      }
      sharing = Sharing(lines, between, pairs);
    }
    for (size_t i = 0; i < lines.size(); i++) {
      Line &l = lines[i];
      if (l.row != kNoRow || pass(l) != p) continue;
      if (p == 1) {
        const int crossed = rowOf(splits[(size_t)l.split][0]), side = sides[(size_t)l.split];
        if (l.part == 0) {
          // Its side of the diamond: across the crossed line, from a quarter row off it.
          const double y = crossed * kRowHeight / 2, quarter = kRowHeight / 4;
          for (int s : l.secs) {
            d->aslant[s] = 1;
            d->ya[s] = y + side * quarter;
            d->yb[s] = y - side * quarter;
          }
          l.row = crossed;  // unused for its strokes
        } else {
          // Between the crossed line and the line it branches from (or runs into) when that
          // one is on its side, as a crossover stands; else the nearest free row that side.
          const int way = l.part < 0 ? side : -side;
          const int joined = l.part < 0 ? l.from : l.into;
          const int other = joined != kNone ? rowOf(joined) : kNoRow;
          if (other != kNoRow && (other - crossed) * way > 0)
            l.row = rows.Between(other, crossed, l.x1, l.x2);
          if (l.row == kNoRow) l.row = rows.Beyond(crossed, way, l.x1, l.x2);
        }
        continue;
      }
      int parent = l.from != kNone ? rowOf(l.from) : kNoRow;
      int other = l.into != kNone ? rowOf(l.into) : kNoRow;
      bool joins = p == 2 && parent != kNoRow && other != kNoRow && parent != other;
      if (joins && !sharing[i]) l.row = rows.Between(parent, other, l.x1, l.x2);
      if (joins && l.row == kNoRow) {
        // Sharing its stretch, or with no room left between the rows: a diagonal.
        Aslant(d, l, parent, other);
        l.row = parent;  // unused for its strokes; the rows between are kept clear of others
        for (int r = std::min(parent, other) + 1; r < std::max(parent, other); r++)
          if (rows.Free(r, l.x1, l.x2)) rows.Take(r, l.x1, l.x2);
        continue;
      }
      if (l.row != kNoRow) continue;
      if (parent == kNoRow) parent = other;  // beside the line it runs into
      if (parent == kNoRow) {
        // A line from nowhere goes beside a placed line a crossover joins it to, if any.
        int me = lineOf[l.secs.front()];
        for (int k : touching[me]) {
          const Line &c = lines[k];
          if (parent == kNoRow) parent = lineOf[c.into] == me ? rowOf(c.from) : rowOf(c.into);
        }
      }
      l.row =
          parent == kNoRow ? rows.Pick(0, true, l.x1, l.x2) : rows.Pick(parent, false, l.x1, l.x2);
    }
  }
  for (int s = 0; s < d->n; s++) d->row[s] = lines[lineOf[s]].row;
}

}  // namespace

std::vector<Stroke> DrawSections(const Interlocking &il) {
  Drawing d(il);
  FindJoins(&d);
  OrderSections(&d);
  FindFloatingSidings(&d);
  ChooseCrossings(&d);
  PlaceDiamonds(&d);
  PickRows(&d);
  std::vector<Stroke> out(d.n);
  for (int s = 0; s < d.n; s++) {
    Stroke &k = out[s];
    const Place &p = d.secs[s].place;
    k.x1 = p.set ? p.x * kGridCell : d.x[s];
    k.y1 = p.set ? p.y * kGridCell : d.row[s] * kRowHeight / 2;
    k.x2 = k.x1 + d.w[s];
    k.y2 = k.y1;
    if (!p.set && d.aslant[s]) {
      k.y1 = d.ya[s];
      k.y2 = d.yb[s];
    }
  }
  return out;
}

}  // namespace view
}  // namespace sim
