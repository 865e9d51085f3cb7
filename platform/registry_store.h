// The registry file on disk: $OLE_HOME/registry.reg, guarded by registry.lock. Readers hold a
// shared flock; a change holds it exclusively, re-reads the file, and replaces it by renaming
// a fully written temporary file over it.
#ifndef PLATFORM_REGISTRY_STORE_H
#define PLATFORM_REGISTRY_STORE_H

#include "platform/registry_parse.h"

#include <functional>
#include <memory>

namespace registry {

// The registry as it is now (a missing file is an empty registry). The result is shared
// with later readers while the file stays unchanged, so it is never modified.
LSTATUS Read(std::shared_ptr<const Contents> *out);

// Runs one change under the exclusive lock: re-read, apply, write back when the change says
// it altered something. `change` returns a status and sets *changed.
LSTATUS Change(const std::function<LSTATUS(Contents *reg, bool *changed)> &change);

}  // namespace registry

#endif  // PLATFORM_REGISTRY_STORE_H
