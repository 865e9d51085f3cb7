/*
 * Works out where a class's server listens and opens client connections to it. ClassPaths prepares
 * and checks the run directory, then names three files after the class id; Connect takes the
 * socket path and separates an endpoint nobody serves from a real failure. Errors from system
 * calls go through FromErrno, so callers see only HRESULTs.
 */
#include "platform/com/endpoint.h"

#include "platform/ole_home.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace endpoint {
namespace {

HRESULT FromErrno(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
      return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENAMETOOLONG:
      return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    default:
      return E_FAIL;
  }
}

}  // namespace

std::string ClsidText(REFCLSID c) {
  // The text is 38 characters, 39 with its terminator, so it fits.
  char buf[40];
  snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned>(c.Data1), c.Data2, c.Data3, c.Data4[0], c.Data4[1], c.Data4[2],
           c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6], c.Data4[7]);
  return buf;
}

HRESULT ClassPaths(REFCLSID clsid, Paths *paths) {
  std::string home = OleHomeDir();
  std::string err;
  bool refused = false;
  if (!EnsureOleHomeDir(&err, &refused)) {
    if (refused) ReportToUser(err);
    return E_ACCESSDENIED;
  }
  std::string run = home + "/run";
  struct stat st;
  // lstat does not follow a symbolic link, so a link named run fails the directory test below.
  if (lstat(run.c_str(), &st) != 0) {
    if (errno != ENOENT) return FromErrno(errno);
    // Another process may create the directory first, so EEXIST is no error; the second lstat
    // makes the checks below judge whatever is there now.
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) return FromErrno(errno);
    if (lstat(run.c_str(), &st) != 0) return FromErrno(errno);
  }
  // A shared or foreign run directory would let others plant or hijack an endpoint.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return E_ACCESSDENIED;
  std::string base = run + "/" + ClsidText(clsid);
  paths->socket = base + ".sock";
  paths->lock = base + ".lock";
  paths->pid = base + ".pid";
  // A length equal to the array's is refused too, as the terminating NUL needs a byte.
  if (paths->socket.size() >= sizeof(sockaddr_un().sun_path))
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return S_OK;
}

HRESULT Connect(const std::string &path, int *fd) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return FromErrno(errno);
  int r;
  do {
    r = connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // Saved first, because close may change errno.
    int e = errno;
    close(s);
    if (e == ENOENT || e == ECONNREFUSED) return S_FALSE;
    return FromErrno(e);
  }
  *fd = s;
  return S_OK;
}

}  // namespace endpoint
