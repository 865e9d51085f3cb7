/*
 * Replaces and reads whole files through plain POSIX descriptors. ReplaceFileText passes
 * ReplaceFile a filler that calls WriteAll, and ReplaceFile runs it on a temporary beside the
 * target before renaming that over it. Replacing reports its failure through *error, reading
 * through errno. FileText drops that result, so a caller that must tell a failure from an empty
 * file needs ReadWholeFile.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

namespace {

// The folder a file is in, for making its rename durable.
std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a" is in "/", where cutting at the slash would leave an empty name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReplaceFile(const std::string &path, const std::function<bool(int fd)> &fill,
                 const ReplaceOptions &options, int *error) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp opens with O_EXCL and mode 0600: a name that exists, a link included, is passed by.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool ok = true;
  if (options.mode != 0600) {
    // The mask can only be read by setting it, so it is put straight back. fchmod ignores it,
    // hence the masking by hand: 0666 under 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    ok = fchmod(fd, options.mode & ~mask) == 0;
  }
  // Cleared so that a fill failing without an errno is reported as EIO, not as some older error.
  errno = 0;
  ok = ok && fill(fd) && (!options.durable || fsync(fd) == 0);
  int failure = errno ? errno : EIO;
  // close can deliver a late write error, so it comes before the rename, while `path` still has
  // its old contents.
  if (close(fd) != 0 && ok) ok = false, failure = errno;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false, failure = errno;
  if (!ok) {
    unlink(name.data());
    *error = failure;
    return false;
  }
  // The rename changes the folder, which needs its own sync. A failure here is not reported, as
  // the new file is already in place.
  if (options.durable) {
    int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
  }
  return true;
}

bool ReplaceFileText(const std::string &path, const std::string &text,
                     const ReplaceOptions &options, int *error) {
  return ReplaceFile(
      path, [&text](int fd) { return WriteAll(fd, text); }, options, error);
}

bool ReadWholeFile(const std::string &path, std::string *text) {
  text->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, which the caller reads.
      int failure = errno;
      close(fd);
      errno = failure;
      return false;
    }
    text->append(buf, size_t(n));
  }
  close(fd);
  return true;
}

std::string FileText(const std::string &path) {
  std::string text;
  ReadWholeFile(path, &text);
  return text;
}
