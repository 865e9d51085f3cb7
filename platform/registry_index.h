// The index kept beside a large registry file (registry.reg.idx): where each key's section
// begins, so that a reader looks up one key without parsing the whole file. It names the
// file version it was made for (device, inode, size, modification and change times); any
// other version of the file makes it useless, and it is then made again.
//
//   QELCO registry index 1 DEV INO SIZE MSEC MNSEC CSEC CNSEC
//   folded\\key\\path<TAB>offset
//   ...
//
// The lines after the first are sorted by path, then offset (a key may have several
// sections), so a lookup is a binary search that touches a few pages of the index.
#ifndef PLATFORM_REGISTRY_INDEX_H
#define PLATFORM_REGISTRY_INDEX_H

#include "platform/registry_parse.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace registry {

// A version of a file, as fstat or stat sees it.
struct Stamp {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t msec = 0, mnsec = 0, csec = 0, cnsec = 0;
  bool operator==(const Stamp &o) const;
};
Stamp StampOf(const struct stat &st);

// The index of a text whose sections begin at `headers`, for the file version `stamp`.
std::string FormatIndex(const Stamp &stamp, std::vector<Header> headers);

// Whether the index text (p, n) was made for `stamp`; then *body is where its lines begin.
bool IndexFor(const char *p, size_t n, const Stamp &stamp, size_t *body);

// The offsets of the sections of `folded`, in file order, and whether any section lies
// below it. False when the index is not well formed.
bool IndexLookup(const char *p, size_t n, size_t body, const std::string &folded,
                 std::vector<size_t> *offsets, bool *below);

}  // namespace registry

#endif  // PLATFORM_REGISTRY_INDEX_H
