#include "sim/view/schematic.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace sim {
namespace view {

namespace {

const double kPlainGap = 8;    // between sections joined end to end
const double kSwitchGap = 24;  // room for the diagonal of a switch leg
const int kRowTries = 64;

// Long sections draw longer, but only a little: a 10 km section must not push the rest of the
// layout off the screen.
double Width(double length) {
  double w = 60 + 20 * std::log2(std::max(length, 1.0) / 100);
  return std::min(140.0, std::max(40.0, w));
}

// Strokes already on each row, as start -> end, none overlapping.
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
  // The first free row in the order base (when onBase), base+1, base-1, base+2, base-2, ...
  int Pick(int base, bool onBase, double from, double to) {
    for (int k = onBase ? 0 : 1; k < kRowTries; k++) {
      int row = base + (k % 2 ? 1 : -1) * ((k + 1) / 2);
      if (Free(row, from, to)) {
        Take(row, from, to);
        return row;
      }
    }
    int row = rows_.empty() ? 0 : rows_.rbegin()->first + 1;
    Take(row, from, to);
    return row;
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
        row(n, 0) {}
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
  std::vector<int> row;

  bool SwitchEdge(int s, int t) const {
    return secs[s].ends[kUp].sw != kNone || secs[t].ends[kDown].sw != kNone;
  }
  double Gap(int s, int t) const { return SwitchEdge(s, t) ? kSwitchGap : kPlainGap; }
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

void PickRows(Drawing *d) {
  Rows rows;
  for (int s : d->order) {
    if (d->floating[s]) continue;
    double from = d->x[s];
    int main = kNone;
    for (int p : d->pred[s]) {
      if (d->floating[p] || !d->Forward(p, s)) continue;
      from = std::min(from, d->x[p] + d->w[p]);
      if (main == kNone) main = p;
    }
    const SectionEnd &down = d->secs[s].ends[kDown];
    if (down.sw != kNone && !d->floating[d->sws[down.sw].normalLeg] &&
        d->Forward(d->sws[down.sw].normalLeg, s))
      main = d->sws[down.sw].normalLeg;
    // The reverse leg of a switch goes beside the line it leaves; everything else stays on
    // the row of the section it follows when it can.
    int base = main == kNone ? 0 : d->row[main];
    bool beside = false;
    if (main != kNone) {
      const SectionEnd &up = d->secs[main].ends[kUp];
      beside = up.sw != kNone && d->sws[up.sw].reverseLeg == s;
    }
    d->row[s] = rows.Pick(base, !beside, from, d->x[s] + d->w[s]);
  }
  for (const std::vector<int> &chain : d->chains) {
    int after = d->succ[chain[0]][0];
    bool beside = true;
    for (int c : chain) {
      d->row[c] = rows.Pick(d->row[after], !beside, d->x[c], d->x[after]);
      beside = false;
      after = c;
    }
  }
}

}  // namespace

std::vector<Stroke> DrawSections(const Interlocking &il) {
  Drawing d(il);
  FindJoins(&d);
  OrderSections(&d);
  FindFloatingSidings(&d);
  PlaceAlong(&d);
  PickRows(&d);
  std::vector<Stroke> out(d.n);
  for (int s = 0; s < d.n; s++) {
    Stroke &k = out[s];
    const Place &p = d.secs[s].place;
    k.x1 = p.set ? p.x * kGridCell : d.x[s];
    k.y1 = p.set ? p.y * kGridCell : d.row[s] * kRowHeight;
    k.x2 = k.x1 + d.w[s];
    k.y2 = k.y1;
  }
  return out;
}

}  // namespace view
}  // namespace sim
