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

}  // namespace

std::vector<Stroke> DrawSections(const Interlocking &il) {
  const std::vector<Section> &secs = il.sections();
  const std::vector<Switch> &sws = il.switches();
  const int n = (int)secs.size();
  // Joins in the up direction: the up end of s meets the down end of each of succ[s].
  std::vector<std::vector<int>> succ(n), pred(n);
  for (int s = 0; s < n; s++) {
    const SectionEnd &up = secs[s].ends[kUp];
    if (up.sw != kNone) {
      succ[s] = {sws[up.sw].normalLeg, sws[up.sw].reverseLeg};
    } else if (up.next != kNone) {
      succ[s] = {up.next};
    }
    for (int t : succ[s]) pred[t].push_back(s);
  }
  auto switchEdge = [&](int s, int t) {
    return secs[s].ends[kUp].sw != kNone || secs[t].ends[kDown].sw != kNone;
  };
  auto gap = [&](int s, int t) { return switchEdge(s, t) ? kSwitchGap : kPlainGap; };
  std::vector<double> w(n);
  for (int s = 0; s < n; s++) w[s] = Width(secs[s].length);

  // Topological order; a loop of track (every section of it having a predecessor) is broken
  // at its lowest-numbered section, whose joins from inside the loop are then ignored.
  std::vector<int> order, indeg(n);
  std::vector<char> done(n, 0);
  for (int s = 0; s < n; s++) indeg[s] = (int)pred[s].size();
  std::vector<int> ready;
  for (int s = n - 1; s >= 0; s--)
    if (indeg[s] == 0) ready.push_back(s);
  int nextForced = 0;
  while ((int)order.size() < n) {
    if (ready.empty()) {
      while (done[nextForced]) nextForced++;
      ready.push_back(nextForced);
    }
    int s = ready.back();
    ready.pop_back();
    if (done[s]) continue;
    done[s] = 1;
    order.push_back(s);
    for (int t : succ[s])
      if (!done[t] && --indeg[t] == 0) ready.push_back(t);
  }
  std::vector<int> rank(n);
  for (int i = 0; i < n; i++) rank[order[i]] = i;
  auto forward = [&](int p, int s) { return rank[p] < rank[s]; };

  // A siding that runs into the reverse leg of a switch from nowhere is drawn ending at the
  // switch, not starting at the far left: its sections "float" back from the switch.
  std::vector<char> floating(n, 0);
  std::vector<std::vector<int>> chains;  // each from the switch leg back to the source
  for (int s = 0; s < n; s++) {
    if (!pred[s].empty()) continue;
    std::vector<int> chain = {s};
    int u = s;
    while (succ[u].size() == 1 && pred[succ[u][0]].size() == 1) {
      u = succ[u][0];
      if (std::find(chain.begin(), chain.end(), u) != chain.end()) break;
      chain.push_back(u);
    }
    if (succ[u].size() != 1) continue;
    int t = succ[u][0];
    const SectionEnd &down = secs[t].ends[kDown];
    if (down.sw == kNone || sws[down.sw].reverseLeg != u) continue;
    std::reverse(chain.begin(), chain.end());
    for (int c : chain) floating[c] = 1;
    chains.push_back(chain);
  }

  std::vector<double> x(n, 0);
  for (int s : order) {
    if (floating[s]) continue;
    for (int p : pred[s])
      if (!floating[p] && forward(p, s)) x[s] = std::max(x[s], x[p] + w[p] + gap(p, s));
  }
  for (const std::vector<int> &chain : chains) {
    int after = succ[chain[0]][0];
    for (int c : chain) {
      x[c] = x[after] - gap(c, after) - w[c];
      after = c;
    }
  }

  Rows rows;
  std::vector<int> row(n, 0);
  for (int s : order) {
    if (floating[s]) continue;
    double from = x[s];
    int main = kNone;
    for (int p : pred[s]) {
      if (floating[p] || !forward(p, s)) continue;
      from = std::min(from, x[p] + w[p]);
      if (main == kNone) main = p;
    }
    const SectionEnd &down = secs[s].ends[kDown];
    if (down.sw != kNone && !floating[sws[down.sw].normalLeg] && forward(sws[down.sw].normalLeg, s))
      main = sws[down.sw].normalLeg;
    // The reverse leg of a switch goes beside the line it leaves; everything else stays on
    // the row of the section it follows when it can.
    int base = main == kNone ? 0 : row[main];
    bool beside = false;
    if (main != kNone) {
      const SectionEnd &up = secs[main].ends[kUp];
      beside = up.sw != kNone && sws[up.sw].reverseLeg == s;
    }
    row[s] = rows.Pick(base, !beside, from, x[s] + w[s]);
  }
  for (const std::vector<int> &chain : chains) {
    int after = succ[chain[0]][0];
    bool beside = true;
    for (int c : chain) {
      row[c] = rows.Pick(row[after], !beside, x[c], x[after]);
      beside = false;
      after = c;
    }
  }

  std::vector<Stroke> out(n);
  for (int s = 0; s < n; s++) {
    Stroke &k = out[s];
    const Place &p = secs[s].place;
    k.x1 = p.set ? p.x * kGridCell : x[s];
    k.y1 = p.set ? p.y * kGridCell : row[s] * kRowHeight;
    k.x2 = k.x1 + w[s];
    k.y2 = k.y1;
  }
  return out;
}

}  // namespace view
}  // namespace sim
