// The registry's file, its lock and the parsed copy kept between reads.
#include "platform/registry_store.h"

#include "platform/errno_map.h"
#include "platform/file_lock.h"
#include "platform/ole_home.h"
#include "platform/testing.h"

#include <fcntl.h>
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

std::atomic<int> g_open_errno{0};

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

// The last file a reader parsed, known by its identity and times. Writers never change a file
// in place (they rename a new one over it), so a file whose fstat still matches holds the same
// text; any change gives a new inode or new times and is read afresh.
struct ParsedFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtim = {};
  timespec ctim = {};
  std::shared_ptr<Contents> reg;  // shared with readers: never changed
};
std::mutex g_parsed_mutex;
ParsedFile *g_parsed = nullptr;  // never freed: it lives as long as the process

bool SameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const ParsedFile &p, const std::string &path, const struct stat &st) {
  return p.path == path && p.dev == st.st_dev && p.ino == st.st_ino && p.size == st.st_size &&
         SameTime(p.mtim, st.st_mtim) && SameTime(p.ctim, st.st_ctim);
}

// Reads and parses the file. A missing file is an empty registry. With `reuse`, a file
// unchanged since this process last parsed it is not read again, and the result is shared
// with other readers; without, the result is the caller's own.
LSTATUS Load(std::shared_ptr<Contents> *out, bool reuse) {
  int fd = -1;
  int seam = g_open_errno.load();
  std::string path = RegistryPath();
  if (seam != 0) {
    errno = seam;
  } else {
    // Non-blocking, so that a FIFO put there is not waited on; reads of a regular file are
    // not affected.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    if (errno != ENOENT) return LSTATUS(Win32ErrorFromErrno(errno));
    *out = std::make_shared<Contents>();
    return ERROR_SUCCESS;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    LSTATUS status = LSTATUS(Win32ErrorFromErrno(errno));
    close(fd);
    return status;
  }
  // Only a regular file of a bounded size is read; one that others could change is refused.
  std::string problem = S_ISREG(st.st_mode) ? Untrusted(st) : std::string();
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes || !problem.empty()) {
    close(fd);
    if (!problem.empty()) return Refuse(Refusal(path, problem), ERROR_ACCESS_DENIED);
    return ERROR_BADDB;
  }
  bool known = reuse;
  if (known) {
    std::lock_guard<std::mutex> lock(g_parsed_mutex);
    if (g_parsed && SameFile(*g_parsed, path, st)) {
      *out = g_parsed->reg;
      close(fd);
      return ERROR_SUCCESS;
    }
  }
  std::string text;
  LSTATUS status = ReadText(fd, st.st_size, &text);
  close(fd);
  if (status != ERROR_SUCCESS) return status;
  auto reg = std::make_shared<Contents>();
  if (!Parse(text, reg.get())) return ERROR_BADDB;
  if (known) {
    std::lock_guard<std::mutex> lock(g_parsed_mutex);
    if (!g_parsed) g_parsed = new ParsedFile;
    g_parsed->path = path;
    g_parsed->dev = st.st_dev;
    g_parsed->ino = st.st_ino;
    g_parsed->size = st.st_size;
    g_parsed->mtim = st.st_mtim;
    g_parsed->ctim = st.st_ctim;
    g_parsed->reg = reg;
  }
  *out = reg;
  return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

LSTATUS Store(const Contents &reg) {
  std::string dir = OleHomeDir();
  std::string tmp = dir + "/registry.reg.XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return LSTATUS(Win32ErrorFromErrno(errno));
  bool ok = WriteAll(fd, Format(reg)) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(name.data(), RegistryPath().c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(name.data());
    return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  }
  // Make the rename itself durable.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

}  // namespace

// A reader's view: the shared lock is taken when it can be. Without it the read is still
// whole, because writers only ever rename a complete file into place.
LSTATUS Read(std::shared_ptr<const Contents> *out) {
  std::string err;
  if (!CheckOleHomeDir(&err)) return HomeRefused(err);
  FileLock lock(LockPath(), false);
  if (!lock.held() && !lock.refusal().empty()) return Refuse(lock.refusal(), ERROR_ACCESS_DENIED);
  std::shared_ptr<Contents> reg;
  LSTATUS status = Load(&reg, true);
  *out = reg;
  return status;
}

LSTATUS Change(const std::function<LSTATUS(Contents *reg, bool *changed)> &change) {
  std::string err;
  bool refused = false;
  if (!EnsureOleHomeDir(&err, &refused)) return refused ? HomeRefused(err) : ERROR_ACCESS_DENIED;
  FileLock lock(LockPath(), true);
  if (!lock.held() && !lock.refusal().empty()) return Refuse(lock.refusal(), ERROR_ACCESS_DENIED);
  if (!lock.held()) return LSTATUS(Win32ErrorFromErrno(lock.error()));
  std::shared_ptr<Contents> reg;
  LSTATUS status = Load(&reg, false);
  if (status != ERROR_SUCCESS) return status;  // never overwrite a file we could not read
  bool changed = false;
  status = change(reg.get(), &changed);
  if (status != ERROR_SUCCESS || !changed) return status;
  return Store(*reg);
}

}  // namespace registry

void PlatformTestSetRegistryOpenErrno(int err) { registry::g_open_errno.store(err); }
