#include "platform/ole_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

static std::string EnvOr(const char *name, const std::string &fallback) {
  const char *v = getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string OleHomeDir() {
  const char *home = getenv("OLE_HOME");
  if (home && *home) return home;
  std::string data = EnvOr("XDG_DATA_HOME", EnvOr("HOME", "") + "/.local/share");
  return data + "/ole";
}

bool EnsureOleHomeDir(std::string *err) {
  std::string dir = OleHomeDir();
  // Make each prefix in turn; existing folders keep their modes.
  for (size_t pos = 1; pos <= dir.size(); pos++) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    if (err) *err = "cannot create " + prefix + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (err) *err = dir + " is not a directory";
    return false;
  }
  return true;
}
