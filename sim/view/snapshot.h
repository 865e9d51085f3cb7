// The page's picture of the simulation as JSON: the static layout (with its drawing) and the
// state of every element, one small JSON object per element so that two snapshots are compared
// element by element and only the changed ones are sent. docs/view.md gives the schema.
#ifndef SIM_VIEW_SNAPSHOT_H
#define SIM_VIEW_SNAPSHOT_H

#include "platform/portable/json_text.h"
#include "sim/model/simulator.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {
namespace view {

// The collections of a snapshot, in the order they are written.
enum Collection { kSignals, kExits, kSections, kSwitches, kTrains, kCollections };
extern const char *const kCollectionNames[kCollections];

// What does not change while one interlocking is loaded.
struct Layout {
  uint64_t serial = 0;  // new for every interlocking loaded
  std::string json;     // the "layout" object
  // Element indices in order of element number, per static collection.
  std::vector<int> order[kSwitches + 1];
};

// The "layout" object of the snapshot for an interlocking loaded from `name`: its drawing and
// its elements (docs/view.md). Also what the coverage page of qelco-test draws.
std::string LayoutJson(const Interlocking &il, const std::string &name, uint64_t serial);

// The page's picture of the simulation, kept up to date on the thread that owns the model.
// Each element's JSON is rebuilt only when a small signature of its state changed, so that
// bringing 10,000 sections up to date is a pass of integer comparisons.
class Publisher {
 public:
  explicit Publisher(const Simulator &sim) : sim_(sim) {}

  // Called after every change: keeps the legend history and notices a new interlocking.
  void Observe();

  // Brings the picture up to date and returns what changed since the last update:
  // {"type":"diff","seq":N,"set":{...},"del":{...}}, or "" when nothing did. A new
  // interlocking cannot be diffed: *newLayout is then set and the caller sends Full.
  std::string Update(uint64_t seq, bool *newLayout);
  // The whole picture as of the last update: {"type":"full","seq":N,"layout":{...},
  // "state":{...}}.
  std::string Full(uint64_t seq) const;

 private:
  // The phases of an update; each appends its parts to the set (and del) lists.
  void StartLayout();
  // Each adds what changed to the diff's set (and del) lists; true when anything did.
  bool UpdateApp(JsonWriter *set);
  bool UpdateElements(JsonWriter *set);
  bool UpdateTrains(JsonWriter *set, JsonWriter *del);

  struct Entry {
    int number = 0;
    uint64_t sig = ~0ull;
    std::vector<int> lit;  // a signal's lit exits, part of its signature
    std::string json;
  };
  const Simulator &sim_;
  const Interlocking *seen_ = nullptr;
  uint64_t serial_ = 0;
  std::shared_ptr<const Layout> layout_;
  std::vector<Entry> parts_[kSwitches + 1];  // in element number order
  std::map<int, std::string> trains_;
  std::string app_;
  std::string lastLegend_;
  std::deque<std::string> legends_;  // oldest first
};

// The text of `qelma /status`: signals, switches, occupied sections and trains as tables.
std::string StatusTable(const Simulator &sim);

// The snapshot of the simulation as it is now, for a simulator without a view running: what
// a page would be sent first (no legends from before).
std::string SnapshotNow(const Simulator &sim);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_SNAPSHOT_H
