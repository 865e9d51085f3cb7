// The page's picture of the simulation as JSON: the static layout (with its drawing) and the
// state of every element, one small JSON object per element so that two snapshots are compared
// element by element and only the changed ones are sent. docs/view.md gives the schema.
#ifndef SIM_VIEW_SNAPSHOT_H
#define SIM_VIEW_SNAPSHOT_H

#include "sim/model/simulator.h"

#include <cstdint>
#include <deque>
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

using Entries = std::vector<std::pair<int, std::string>>;  // element number -> JSON, sorted

struct Snapshot {
  std::shared_ptr<const Layout> layout;
  std::string app;  // the "app" object
  Entries parts[kCollections];
};

// Reads the simulation for the page; runs on the thread that owns the model.
class Publisher {
 public:
  explicit Publisher(const Simulator &sim) : sim_(sim) {}

  // Called after every change: keeps the legend history and notices a new interlocking.
  void Observe();
  Snapshot Take();

  // {"type":"full","seq":N,"layout":{...},"state":{...}}
  static std::string Full(const Snapshot &s, uint64_t seq);
  // {"type":"diff","seq":N,"set":{...},"del":{...}}, or "" when nothing changed. A snapshot of
  // another layout cannot be diffed: the caller sends Full instead.
  static std::string Diff(const Snapshot &before, const Snapshot &after, uint64_t seq);

 private:
  const Simulator &sim_;
  const Interlocking *seen_ = nullptr;
  uint64_t serial_ = 0;
  std::shared_ptr<const Layout> layout_;
  std::string lastLegend_;
  std::deque<std::string> legends_;  // oldest first
};

// The text of `qelma /status`: signals, switches, occupied sections and trains as tables.
std::string StatusTable(const Simulator &sim);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_SNAPSHOT_H
