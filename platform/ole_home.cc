/*
 * Chooses the state folder from the environment and judges whether it may be used. OleHomeDir
 * works the path out afresh at each call, so a changed variable takes effect at once.
 * EnsureOleHomeDir creates what is missing while CheckOleHomeDir only looks, and both put the
 * folder's stat through Untrusted and word a refusal with Refusal.
 */
#include "platform/ole_home.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *Env(const char *name) {
  const char *v = getenv(name);
  return v && *v ? v : nullptr;
}

const char kNoHome[] = "neither OLE_HOME nor HOME is set: no folder for the registry and servers";

}  // namespace

std::string OleHomeDir() {
  if (const char *home = Env("OLE_HOME")) return home;
  const char *data = Env("XDG_DATA_HOME");
  // A relative value falls through to HOME, whereas OLE_HOME is taken as it stands.
  if (data && data[0] == '/') return std::string(data) + "/ole";
  if (const char *home = Env("HOME")) return std::string(home) + "/.local/share/ole";
  return std::string();
}

std::string Untrusted(const struct stat &st) {
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return "owned by user " + std::to_string(st.st_uid) + ", not by user " +
           std::to_string(geteuid());
  // Only the write bits count; a folder that others can read passes.
  mode_t w = st.st_mode & (S_IWGRP | S_IWOTH);
  if (w == (S_IWGRP | S_IWOTH)) return "writable by group and others";
  if (w == S_IWOTH) return "writable by others";
  if (w == S_IWGRP) return "writable by group";
  return std::string();
}

std::string Refusal(const std::string &path, const std::string &problem) {
  return "refusing " + path + ": " + problem;
}

void ReportToUser(const std::string &text) {
  std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  // One unbuffered write for the whole line. Its result is dropped, as there is nowhere left to
  // report a failure.
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

bool CheckOleHomeDir(std::string *err) {
  std::string dir = OleHomeDir();
  if (dir.empty()) {
    if (err) *err = kNoHome;
    return false;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  std::string problem = Untrusted(st);
  if (problem.empty()) return true;
  if (err) *err = Refusal(dir, problem);
  return false;
}

bool EnsureOleHomeDir(std::string *err, bool *refused) {
  // Set before the first return, so that having no folder counts as a refusal. It is cleared for
  // the creation steps and set again only for an untrusted folder.
  if (refused) *refused = true;
  std::string dir = OleHomeDir();
  if (dir.empty()) {
    if (err) *err = kNoHome;
    return false;
  }
  if (refused) *refused = false;
  struct stat st;
  // Make each prefix in turn; existing folders keep their modes. A folder that is there
  // already has all its parents.
  bool there = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // For "/a/b" this makes "/a" at pos 2 and "/a/b" at pos 4, the end of the text. Starting at 1
  // skips the root.
  for (size_t pos = 1; !there && pos <= dir.size(); pos++) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    if (err) *err = "cannot create " + prefix + ": " + strerror(errno);
    return false;
  }
  // EEXIST also comes from a plain file, so the result is looked at again. This also fills `st`
  // for the check below.
  if (!there && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    if (err) *err = dir + " is not a directory";
    return false;
  }
  std::string problem = Untrusted(st);
  if (problem.empty()) return true;
  if (refused) *refused = true;
  if (err) *err = Refusal(dir, problem);
  return false;
}
