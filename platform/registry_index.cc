// The registry's index: written from a parse, read by binary search over its sorted lines.
#include "platform/registry_index.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace registry {
namespace {

// Turns section offsets into a sorted text index and answers key lookups straight from its bytes.
// FormatIndex writes a header line with the file's stamp, then one line per section. A reader
// calls IndexFor first, which matches that header and gives the body offset IndexLookup needs.
// IndexLookup then searches twice with LowerBound, for the key and for its subkeys, and returns
// false on a malformed line it meets.
const char kMagic[] = "QELCO registry index 1 ";

std::string HeaderLine(const Stamp &s) {
  char buf[256];
  snprintf(buf, sizeof buf,
           "%s%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
           "\n",
           kMagic, s.dev, s.ino, s.size, s.msec, s.mnsec, s.csec, s.cnsec);
  return buf;
}

// The line that holds byte `at` (body <= at < n): where it begins and ends (at its '\n').
void LineAround(const char *p, size_t body, size_t n, size_t at, size_t *start, size_t *end) {
  size_t s = at;
  while (s > body && p[s - 1] != '\n') s--;
  const char *nl = static_cast<const char *>(memchr(p + at, '\n', n - at));
  *start = s;
  *end = nl ? size_t(nl - p) : n;
}

// The key of a line: the text before its last tab. False when it has none.
bool KeyOf(const char *p, size_t start, size_t end, size_t *keyEnd) {
  // Scans backwards because a key name may itself hold a tab, while the offset after the separator
  // is digits only.
  for (size_t k = end; k > start; k--) {
    if (p[k - 1] == '\t') {
      *keyEnd = k - 1;
      return true;
    }
  }
  return false;
}

// Orders by unsigned bytes, a shorter key before a longer one it begins. This must agree with the
// std::string order FormatIndex sorts by, or the binary search misses lines.
int Compare(const char *p, size_t start, size_t keyEnd, const std::string &key) {
  size_t len = keyEnd - start;
  int c = memcmp(p + start, key.data(), std::min(len, key.size()));
  if (c != 0) return c;
  return len < key.size() ? -1 : len > key.size() ? 1 : 0;
}

// The first line whose key is not less than `key`, or n. False when a line has no key.
bool LowerBound(const char *p, size_t body, size_t n, const std::string &key, size_t *at) {
  size_t lo = body, hi = n;
  // lo and hi stay on line starts or the end of the text, so each round drops at least the whole
  // line around the midpoint.
  while (lo < hi) {
    size_t start, end, keyEnd;
    LineAround(p, lo, hi, lo + (hi - lo) / 2, &start, &end);
    if (!KeyOf(p, start, end, &keyEnd)) return false;
    if (Compare(p, start, keyEnd, key) < 0)
      lo = end + 1 < hi ? end + 1 : hi;
    else
      hi = start;
  }
  *at = lo;
  return true;
}

}  // namespace

bool Stamp::operator==(const Stamp &o) const {
  return dev == o.dev && ino == o.ino && size == o.size && msec == o.msec && mnsec == o.mnsec &&
         csec == o.csec && cnsec == o.cnsec;
}

Stamp StampOf(const struct stat &st) {
  Stamp s;
  s.dev = uint64_t(st.st_dev);
  s.ino = uint64_t(st.st_ino);
  s.size = uint64_t(st.st_size);
  s.msec = int64_t(st.st_mtim.tv_sec);
  s.mnsec = int64_t(st.st_mtim.tv_nsec);
  s.csec = int64_t(st.st_ctim.tv_sec);
  s.cnsec = int64_t(st.st_ctim.tv_nsec);
  return s;
}

std::string FormatIndex(const Stamp &stamp, std::vector<Header> headers) {
  // Stable, so sections of the same key stay in file order and a value repeated in a later one
  // wins, as in Parse.
  std::stable_sort(headers.begin(), headers.end(),
                   [](const Header &a, const Header &b) { return a.folded < b.folded; });
  std::string out = HeaderLine(stamp);
  for (const Header &h : headers) {
    out += h.folded;
    out += '\t';
    out += std::to_string(h.offset);
    out += '\n';
  }
  return out;
}

bool IndexFor(const char *p, size_t n, const Stamp &stamp, size_t *body) {
  std::string want = HeaderLine(stamp);
  if (n < want.size() || memcmp(p, want.data(), want.size()) != 0) return false;
  if (n > want.size() && p[n - 1] != '\n') return false;
  *body = want.size();
  return true;
}

bool IndexLookup(const char *p, size_t n, size_t body, const std::string &folded,
                 std::vector<size_t> *offsets, bool *below) {
  offsets->clear();
  *below = false;
  size_t at = 0;
  if (!LowerBound(p, body, n, folded, &at)) return false;
  while (at < n) {
    size_t start, end, keyEnd;
    LineAround(p, at, n, at, &start, &end);
    if (!KeyOf(p, start, end, &keyEnd)) return false;
    if (Compare(p, start, keyEnd, folded) != 0) break;
    size_t offset = 0;
    for (size_t k = keyEnd + 1; k < end; k++) {
      // The limit is tested before multiplying, so offset * 10 + 9 still fits in size_t and cannot
      // wrap round.
      if (p[k] < '0' || p[k] > '9' || offset > (SIZE_MAX - 9) / 10) return false;
      offset = offset * 10 + size_t(p[k] - '0');
    }
    offsets->push_back(offset);
    at = end + 1;
  }
  // Subkeys need not follow their key directly: "a-b" sorts between "a" and "a\c", since '-' comes
  // before the backslash. Hence the second search.
  std::string prefix = folded + "\\";
  if (!LowerBound(p, body, n, prefix, &at)) return false;
  if (at < n) {
    size_t start, end, keyEnd;
    LineAround(p, at, n, at, &start, &end);
    if (!KeyOf(p, start, end, &keyEnd)) return false;
    *below =
        keyEnd - start >= prefix.size() && memcmp(p + start, prefix.data(), prefix.size()) == 0;
  }
  return true;
}

}  // namespace registry
