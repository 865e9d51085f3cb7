// The registry's file, its lock and the parsed copy kept between reads.
#include "platform/registry_store.h"

#include "platform/errno_map.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/ole_home.h"
#include "platform/registry_index.h"
#include "platform/testing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace registry {

namespace {

std::atomic<int> g_openErrno{0};

// A registry larger than this is not read: no real one comes near it, and a file that grows
// without end (a device, a runaway writer) must not take all memory.
const off_t kMaxFileBytes = 16 * 1024 * 1024;

// Says why the state folder cannot be used, once, and gives the code the caller returns.
LSTATUS Refuse(const std::string &text, LSTATUS code) {
  ReportToUser(text);
  return code;
}

LSTATUS HomeRefused(const std::string &err) {
  return Refuse(err, OleHomeDir().empty() ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
}

std::string RegistryPath() { return OleHomeDir() + "/registry.reg"; }
std::string LockPath() { return OleHomeDir() + "/registry.lock"; }

// Reads the open file whole, `size` bytes as fstat saw it; a file that grows past the limit
// meanwhile is refused as well.
LSTATUS ReadText(int fd, off_t size, std::string *text) {
  text->resize(size_t(size));
  size_t done = 0;
  for (;;) {
    if (done == text->size()) {
      if (text->size() >= size_t(kMaxFileBytes) + 1) return ERROR_BADDB;
      text->resize(std::min(text->size() + 65536, size_t(kMaxFileBytes) + 1));
    }
    ssize_t n = read(fd, &(*text)[done], text->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EISDIR ? ERROR_BADDB : LSTATUS(Win32ErrorFromErrno(errno));
    if (n == 0) break;
    done += size_t(n);
  }
  text->resize(done);
  return done > size_t(kMaxFileBytes) ? ERROR_BADDB : ERROR_SUCCESS;
}

// Files at least this large get an index beside them; smaller ones are quicker to parse.
const off_t kIndexFrom = 64 * 1024;

std::string IndexPath() { return RegistryPath() + ".idx"; }

// Opens the registry file for reading and checks it: *fd stays -1 for a missing file.
LSTATUS OpenChecked(const std::string &path, int *fd, struct stat *st) {
  *fd = -1;
  int seam = g_openErrno.load();
  int f = -1;
  if (seam != 0) {
    errno = seam;
  } else {
    // Non-blocking, so that a FIFO put there is not waited on; reads of a regular file are
    // not affected.
    f = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (f < 0) return errno == ENOENT ? ERROR_SUCCESS : LSTATUS(Win32ErrorFromErrno(errno));
  if (fstat(f, st) != 0) {
    LSTATUS status = LSTATUS(Win32ErrorFromErrno(errno));
    close(f);
    return status;
  }
  // Only a regular file of a bounded size is read; one that others could change is refused.
  std::string problem = S_ISREG(st->st_mode) ? Untrusted(*st) : std::string();
  if (!S_ISREG(st->st_mode) || st->st_size > kMaxFileBytes || !problem.empty()) {
    close(f);
    if (!problem.empty()) return Refuse(Refusal(path, problem), ERROR_ACCESS_DENIED);
    return ERROR_BADDB;
  }
  *fd = f;
  return ERROR_SUCCESS;
}

// Reads and parses the open file whole (with headers: where its sections begin).
LSTATUS ParseOpen(int fd, const struct stat &st, Contents *reg, std::vector<Header> *headers) {
  std::string text;
  LSTATUS status = ReadText(fd, st.st_size, &text);
  if (status != ERROR_SUCCESS) return status;
  return Parse(text, reg, headers) ? ERROR_SUCCESS : ERROR_BADDB;
}

// A read-only mapping of a whole file, released with the object.
class Mapping {
 public:
  Mapping(int fd, size_t size) : size_(size) {
    void *p = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    data_ = p == MAP_FAILED ? nullptr : static_cast<const char *>(p);
  }
  ~Mapping() {
    if (data_) munmap(const_cast<char *>(data_), size_);
  }
  Mapping(const Mapping &) = delete;
  Mapping &operator=(const Mapping &) = delete;
  const char *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const char *data_;
  size_t size_;
};

// What a process knows of one version of the registry file: all of it parsed, or the file
// and its index mapped.
struct Snapshot {
  std::string path;
  bool missing = false;
  Stamp stamp;
  std::shared_ptr<Contents> full;
  std::unique_ptr<Mapping> text, index;
  size_t indexBody = 0;

  // False when the index does not agree with the file (the caller then parses it whole).
  bool Answer(const std::string &key, KeyView *out) const {
    *out = KeyView();
    if (missing) {
      out->exists = IsRootPath(key);
      return true;
    }
    if (full) {
      out->exists = full->KeyExists(key);
      if (const Section *s = full->Find(key)) {
        out->hasSection = true;
        out->section = *s;
      }
      return true;
    }
    std::string folded = Fold(key);
    std::vector<size_t> offsets;
    bool below = false;
    if (!IndexLookup(index->data(), index->size(), indexBody, folded, &offsets, &below))
      return false;
    out->exists = IsRootPath(key) || below || !offsets.empty();
    out->hasSection = !offsets.empty();
    out->section = Section(key);
    for (size_t offset : offsets) {
      if (offset >= text->size() ||
          !ParseSectionAt(text->data(), text->size(), offset, folded, &out->section))
        return false;
    }
    return true;
  }
};

std::mutex g_snapshotMu;
std::shared_ptr<const Snapshot> *g_snapshot = nullptr;  // lives as long as the process

std::shared_ptr<const Snapshot> LastSnapshot() {
  std::lock_guard<std::mutex> lock(g_snapshotMu);
  return g_snapshot ? *g_snapshot : nullptr;
}

void KeepSnapshot(std::shared_ptr<const Snapshot> snap) {
  std::lock_guard<std::mutex> lock(g_snapshotMu);
  if (!g_snapshot) g_snapshot = new std::shared_ptr<const Snapshot>;
  *g_snapshot = std::move(snap);
}

// Writes text to `path` through a temporary file renamed over it, so readers see all of it
// or none. A failure leaves things as they were; an index is only ever an aid.
void WriteIndex(const std::string &path, const std::string &text) {
  int error = 0;
  ReplaceFileText(path, text, ReplaceOptions(), &error);
}

// The index of the file version `st`, when one is there and trusted, mapped.
std::unique_ptr<Mapping> OpenIndex(const Stamp &stamp, size_t *body) {
  int fd = open(IndexPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  std::unique_ptr<Mapping> map;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Untrusted(st).empty() &&
      st.st_size <= kMaxFileBytes * 2)
    map.reset(new Mapping(fd, size_t(st.st_size)));
  close(fd);
  if (!map || !map->data() || !IndexFor(map->data(), map->size(), stamp, body)) return nullptr;
  return map;
}

// Reads the file as it is now. A large one is looked up through its index (unless
// `trustIndex` is false: the index was found not to agree with the file), which is made
// again when `mayIndex` (the shared lock is held) if it is missing, stale or distrusted.
LSTATUS LoadSnapshot(bool mayIndex, bool trustIndex, std::shared_ptr<const Snapshot> *out) {
  auto snap = std::make_shared<Snapshot>();
  snap->path = RegistryPath();
  int fd = -1;
  struct stat st;
  LSTATUS status = OpenChecked(snap->path, &fd, &st);
  if (status != ERROR_SUCCESS) return status;
  if (fd < 0) {
    snap->missing = true;
    *out = snap;
    return ERROR_SUCCESS;
  }
  snap->stamp = StampOf(st);
  bool large = st.st_size >= kIndexFrom;
  if (large && trustIndex) {
    snap->index = OpenIndex(snap->stamp, &snap->indexBody);
    if (snap->index) {
      snap->text.reset(new Mapping(fd, size_t(st.st_size)));
      if (!snap->text->data()) snap->index.reset();
    }
  }
  if (!snap->index) {
    snap->text.reset();
    snap->full = std::make_shared<Contents>();
    std::vector<Header> headers;
    status = ParseOpen(fd, st, snap->full.get(), large ? &headers : nullptr);
    if (status == ERROR_SUCCESS && large && mayIndex)
      WriteIndex(IndexPath(), FormatIndex(snap->stamp, std::move(headers)));
  }
  close(fd);
  if (status != ERROR_SUCCESS) return status;
  *out = snap;
  return ERROR_SUCCESS;
}

// The snapshot still describes the file when a stat of it shows the same version (writers
// rename a new file into place, so any change shows there).
bool StillCurrent(const Snapshot &snap) {
  if (g_openErrno.load() != 0 || snap.path != RegistryPath()) return false;
  struct stat st;
  if (stat(snap.path.c_str(), &st) != 0) return snap.missing && errno == ENOENT;
  return !snap.missing && S_ISREG(st.st_mode) && Untrusted(st).empty() && StampOf(st) == snap.stamp;
}

LSTATUS Store(const Contents &reg) {
  std::vector<Header> headers;
  std::string text = Format(reg, &headers);
  ReplaceOptions durable;
  durable.durable = true;
  int err = 0;
  if (!ReplaceFileText(RegistryPath(), text, durable, &err))
    return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  // A large file gets its index at once; a small one needs none, and an old one would only
  // be read to be found stale.
  struct stat st;
  if (text.size() >= size_t(kIndexFrom) && stat(RegistryPath().c_str(), &st) == 0)
    WriteIndex(IndexPath(), FormatIndex(StampOf(st), std::move(headers)));
  else if (text.size() < size_t(kIndexFrom))
    unlink(IndexPath().c_str());
  return ERROR_SUCCESS;
}

}  // namespace

// A reader's view: the shared lock is taken when it can be. Without it the read is still
// whole, because writers only ever rename a complete file into place.
LSTATUS Lookup(const std::string &path, KeyView *out) {
  std::string err;
  if (!CheckOleHomeDir(&err)) return HomeRefused(err);
  std::shared_ptr<const Snapshot> snap = LastSnapshot();
  if (snap && StillCurrent(*snap) && snap->Answer(path, out)) return ERROR_SUCCESS;
  FileLock lock(LockPath(), false);
  if (!lock.held() && !lock.refusal().empty()) return Refuse(lock.refusal(), ERROR_ACCESS_DENIED);
  LSTATUS status = LoadSnapshot(lock.held(), true, &snap);
  if (status == ERROR_SUCCESS && !snap->Answer(path, out))
    status = LoadSnapshot(lock.held(), false, &snap);  // an index that disagrees: parse it all
  if (status != ERROR_SUCCESS) return status;
  snap->Answer(path, out);
  KeepSnapshot(snap);
  return ERROR_SUCCESS;
}

LSTATUS Change(const std::function<LSTATUS(Contents *reg, bool *changed)> &change) {
  std::string err;
  bool refused = false;
  if (!EnsureOleHomeDir(&err, &refused)) return refused ? HomeRefused(err) : ERROR_ACCESS_DENIED;
  FileLock lock(LockPath(), true);
  if (!lock.held() && !lock.refusal().empty()) return Refuse(lock.refusal(), ERROR_ACCESS_DENIED);
  if (!lock.held()) return LSTATUS(Win32ErrorFromErrno(lock.error()));
  int fd = -1;
  struct stat st;
  LSTATUS status = OpenChecked(RegistryPath(), &fd, &st);
  if (status != ERROR_SUCCESS) return status;  // never overwrite a file we could not read
  auto reg = std::make_shared<Contents>();
  if (fd >= 0) {
    status = ParseOpen(fd, st, reg.get(), nullptr);
    close(fd);
    if (status != ERROR_SUCCESS) return status;
  }
  bool changed = false;
  status = change(reg.get(), &changed);
  if (status != ERROR_SUCCESS || !changed) return status;
  return Store(*reg);
}

}  // namespace registry

void PlatformTestSetRegistryOpenErrno(int err) { registry::g_openErrno.store(err); }

void PlatformTestForgetRegistry() { registry::KeepSnapshot(nullptr); }
