// The registry file on disk: $OLE_HOME/registry.reg, guarded by registry.lock. Readers hold a
// shared flock; a change holds it exclusively, re-reads the file, and replaces it by renaming
// a fully written temporary file over it.
#ifndef PLATFORM_REGISTRY_STORE_H
#define PLATFORM_REGISTRY_STORE_H

#include "platform/registry_parse.h"

#include <functional>
#include <memory>

namespace registry {

// What a reader learns of one key: whether it exists, and its values when it has a section.
struct KeyView {
  bool exists = false;
  bool hasSection = false;
  Section section{""};
};

// One key of the registry as it is now (a missing file is an empty registry). A process
// reads the file once, under the shared lock, and answers later lookups from what it read
// while a stat of the file shows the same version. A large file is not parsed whole: its
// index (registry_index.h) leads to the key's own lines, and is made when missing.
LSTATUS Lookup(const std::string &path, KeyView *out);

// Runs one change under the exclusive lock: re-read, apply, write back when the change says
// it altered something. `change` returns a status and sets *changed.
LSTATUS Change(const std::function<LSTATUS(Contents *reg, bool *changed)> &change);

}  // namespace registry

#endif  // PLATFORM_REGISTRY_STORE_H
