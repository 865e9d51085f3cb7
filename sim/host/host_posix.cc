// The POSIX side of the host functions.
#include "sim/host/host.h"

#include "platform/ole_home.h"
#include "platform/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace host {

namespace {

// Opens without following a final symbolic link and without inheriting into children.
int OpenNoFollow(const char *path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // The mode counts only when the flags include O_CREAT; a signal that interrupts the open just
    // repeats it.
    fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

ReadStatus ReadWholeFile(const std::string &path, size_t limit, std::string *text,
                         std::string *why) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; fstat then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = strerror(errno);
    return ReadStatus::kSystemError;
  }
  // Zeroed first, so that when fstat itself fails the mode matches no file type and the answer is
  // kNotRegular.
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return S_ISDIR(st.st_mode) ? ReadStatus::kDirectory : ReadStatus::kNotRegular;
  }
  // Refuses a large file before any of it is read; a file of exactly `limit` bytes passes.
  if ((uint64_t)st.st_size > limit) {
    close(fd);
    return ReadStatus::kTooLarge;
  }
  // The refusals above leave the caller's text as it was; from here on a failure leaves it holding
  // what was read so far.
  text->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = strerror(errno);
      close(fd);
      return ReadStatus::kSystemError;
    }
    if (n == 0) break;
    // The size may have grown since fstat.
    if (text->size() + (size_t)n > limit) {
      // With a limit of 100, 60 bytes held and 50 more read make 110, so the file is refused and
      // the 50 are not appended.
      close(fd);
      return ReadStatus::kTooLarge;
    }
    text->append(buf, (size_t)n);
  }
  close(fd);
  return ReadStatus::kOk;
}

std::string OwnPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink does not end its result with a null byte, so the length must come from n.
  return std::string(buf, (size_t)n);
}

std::string ServerCommand(const std::string &path) { return path; }

std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

unsigned long ProcessId() { return (unsigned long)getpid(); }

std::string LocalTimeStamp() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  char stamp[64];
  size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // strftime leaves n at 19, and the milliseconds go over its null byte: 45678 microseconds become
  // ".045".
  snprintf(stamp + n, sizeof stamp - n, ".%03d", (int)(tv.tv_usec / 1000));
  return stamp;
}

std::string LogFolder(std::string *why) {
  if (!EnsureOleHomeDir(why)) return std::string();
  return OleHomeDir();
}

HRESULT Serve(DWORD tickMs, void (*tick)(void *ctx), void *ctx) {
  return OleServe(tickMs, tick, ctx);
}

void StopServing() { OleStopServing(); }

void TagTypes(DWORD (*typeIdOf)(IDispatch *obj)) { OleSetTypeIds(typeIdOf); }

void FinishCalls(bool (*)(void *), void *, DWORD) {}

// The stand-in has no table of running objects and the program no type library.
DWORD RegisterRunning(IUnknown *, REFCLSID) { return 0; }
void RevokeRunning(DWORD) {}
ITypeInfo *TypeInfoOf(const IID &) { return nullptr; }
void ReleaseTypeLibrary() {}
HRESULT RegisterTypeLibrary(const std::string &) { return S_OK; }
HRESULT UnregisterTypeLibrary(const GUID &, WORD, WORD) { return S_OK; }

LogFile::LogFile(std::string path, uint64_t rotateBytes)
    : path_(std::move(path)), rotateBytes_(rotateBytes) {}

LogFile::~LogFile() { Close(); }

bool LogFile::Open(std::string *why) {
  int fd = OpenNoFollow(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  struct stat st = {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    // Set after close, which may change errno itself, so that the message below has a reason to
    // give.
    errno = EINVAL;
    fd = -1;
  }
  if (fd < 0) {
    *why = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
    return false;
  }
  handle_ = fd;
  // Counts what earlier runs left in the file, so rotation goes by the whole file and not just
  // this process's lines.
  size_ = (uint64_t)st.st_size;
  return true;
}

void LogFile::Close() {
  if (handle_ != kNoHandle) close((int)handle_);
  // Makes a second Close harmless and tells Append to open the file again.
  handle_ = kNoHandle;
}

bool LogFile::Append(const std::string &line, std::string *why) {
  if (handle_ == kNoHandle && !Open(why)) return false;
  // With a limit of 1000 and 950 bytes in the file, a line of 50 still fits and one of 60 rotates
  // first. An empty file is never rotated, so a line longer than the limit is still written.
  if (size_ > 0 && size_ + line.size() > rotateBytes_) {
    // If the rename or the reopening fails, the handle stays unset and the next Append starts
    // again with Open, which measures the file anew.
    Close();
    // rename moves a link itself, never its target, so the old file's name is safe to reuse.
    if (rename(path_.c_str(), (path_ + ".1").c_str()) != 0 && errno != ENOENT) {
      *why = std::string("cannot rotate it: ") + strerror(errno);
      return false;
    }
    if (!Open(why)) return false;
  }
  ssize_t n;
  do {
    n = write((int)handle_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    *why = strerror(errno);
    return false;
  }
  size_ += (uint64_t)n;
  return true;
}

bool LogFile::Empty(std::string *why) {
  if (handle_ == kNoHandle && !Open(why)) return false;
  if (ftruncate((int)handle_, 0) != 0) {
    *why = strerror(errno);
    return false;
  }
  size_ = 0;
  // unlink removes a link itself, never its target.
  if (unlink((path_ + ".1").c_str()) != 0 && errno != ENOENT) {
    *why = std::string("cannot remove its older file: ") + strerror(errno);
    return false;
  }
  return true;
}

RecordFile::Opened RecordFile::Open(const std::string &path, std::string *why) {
  Close();
  // Non-blocking: a FIFO with no reader fails at once (ENXIO), one with a reader is refused
  // below; neither holds the caller.
  int fd = OpenNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
  if (fd < 0 && errno == EEXIST) {
    fd = OpenNoFollow(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      *why = errno == ELOOP   ? "it is a symbolic link"
             : errno == ENXIO ? "it is not a regular file"
                              : strerror(errno);
      return Opened::kRefused;
    }
    struct stat st = {};
    const char *refusal = nullptr;
    Opened kind = Opened::kRefused;
    if (fstat(fd, &st) != 0)
      refusal = strerror(errno);
    else if (!S_ISREG(st.st_mode))
      refusal = "it is not a regular file";
    else if (st.st_uid != geteuid())
      refusal = "it belongs to another user";
    else if (st.st_size != 0 || st.st_nlink != 1) {
      refusal = "it exists and is not empty; a recording never replaces a file";
      kind = Opened::kExists;
    } else if (fchmod(fd, 0600) != 0) {
      refusal = strerror(errno);
    }
    if (refusal) {
      *why = refusal;
      close(fd);
      return kind;
    }
  } else if (fd < 0) {
    *why = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
    return Opened::kRefused;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  return Opened::kOk;
}

bool RecordFile::Write(const std::string &text, std::string *why) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write((int)handle_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = n < 0 ? strerror(errno) : "nothing could be written";
      return false;
    }
    at += (size_t)n;
  }
  return true;
}

void RecordFile::Close() {
  if (handle_ != kNoHandle) close((int)handle_);
  handle_ = kNoHandle;
}

}  // namespace host
