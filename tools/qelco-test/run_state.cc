#include "tools/qelco-test/run_state.h"

#include "platform/files.h"
#include "platform/portable/numbers.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

const char kStateFileName[] = ".qelco-test-state";

namespace {

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The folder of the cached state: $XDG_CACHE_HOME/qelco-test, or ~/.cache/qelco-test.
std::string CacheFolder() {
  const char *xdg = getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/qelco-test";
  const char *home = getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/qelco-test";
  return "";
}

// The cached state's file for the current folder: its path with each '/' as '%'.
std::string CachedStatePath() {
  std::string folder = CacheFolder(), here = CurrentFolder();
  if (folder.empty() || here.empty()) return "";
  std::string name;
  for (char c : here) name += c == '/' ? '%' : c;
  return folder + "/" + name;
}

// The most a state file may hold (about 300,000 scenarios); a larger one is not read.
const size_t kMaxStateBytes = 16u << 20;

// Reads the state file at `path` as golden files are read: without following a link or
// waiting on a FIFO, only a regular file of this user's that no one else may write, at most
// kMaxStateBytes. False when there is none; false with *why when one is there and refused.
bool ReadState(const std::string &path, std::string *text, std::string *why) {
  text->clear();
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) *why = errno == ELOOP ? "a symbolic link" : strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0)
    *why = strerror(errno);
  else if (!S_ISREG(st.st_mode))
    *why = "not a regular file";
  else if (st.st_uid != geteuid())
    *why = "another user's file";
  else if (st.st_mode & 022)
    *why = "others may write it";
  else if ((unsigned long long)st.st_size > kMaxStateBytes)
    *why = "larger than " + std::to_string(kMaxStateBytes >> 20) + " MiB";
  char buf[65536];
  for (ssize_t n; why->empty() && (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *why = strerror(errno);
    if (n > 0) text->append(buf, (size_t)n);
    if (text->size() > kMaxStateBytes)
      *why = "larger than " + std::to_string(kMaxStateBytes >> 20) + " MiB";
  }
  close(fd);
  if (why->empty()) return true;
  text->clear();
  return false;
}

// Merges `runs` over what the file holds now and writes the whole back through a new file
// renamed into place, under a lock on its folder, so that runs side by side (shards in one
// folder) keep each other's lines and nothing at `path` is ever written through.
bool MergeInto(const std::string &path, const std::map<std::string, LastRun> &runs) {
  // What is there and not a regular file (a link, a FIFO) is left alone, as a golden file's is.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    return false;
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return false;
  if (flock(lock, LOCK_EX) != 0) {
    int saved = errno;
    close(lock);
    errno = saved;
    return false;
  }
  std::string old, why;
  std::map<std::string, LastRun> merged;
  if (ReadState(path, &old, &why)) ParseState(old, &merged);  // a refused one is replaced
  for (const auto &r : runs) merged[r.first] = r.second;
  std::string text;
  char seconds[32];
  for (const auto &r : merged) {
    snprintf(seconds, sizeof seconds, "%.3f", r.second.seconds);
    text += std::string(r.second.passed ? "PASS " : "FAIL ") + seconds + " " + EscapeName(r.first) +
            "\n";
  }
  ReplaceOptions options;
  options.mode = 0644;
  int failure = 0;
  bool ok = ReplaceFileText(path, text, options, &failure);
  close(lock);
  if (!ok) errno = failure;
  return ok;
}

// Creates each parent in turn, starting past the leading slash. Failures, such as a folder that
// already exists, are ignored: the open in MergeInto fails if a folder is really absent.
void MakeFolders(const std::string &path) {
  for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; at++)
    mkdir(path.substr(0, at).c_str(), 0700);
  mkdir(path.c_str(), 0700);
}

}  // namespace

std::string EscapeName(const std::string &name) {
  std::string out;
  for (char c : name) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string UnescapeName(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      i++;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

void ParseState(const std::string &text, std::map<std::string, LastRun> *runs) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // "PASS 0.123 name"
    if (line.size() < 8 || line[4] != ' ') continue;
    std::string verdict = line.substr(0, 4);
    if (verdict != "PASS" && verdict != "FAIL") continue;
    // Only this blank ends the time, so the name may hold blanks: in "PASS 0.123 a b" blank is 10,
    // the time is "0.123" and the name "a b".
    size_t blank = line.find(' ', 5);
    if (blank == std::string::npos || blank + 1 >= line.size()) continue;
    double seconds = 0;
    if (!ReadFiniteDouble(line.substr(5, blank - 5), &seconds) || seconds < 0) continue;
    (*runs)[UnescapeName(line.substr(blank + 1))] = {verdict == "PASS", seconds};
  }
}

RunState::RunState() {
  std::string text, why;
  for (const std::string &path : {std::string(kStateFileName), CachedStatePath()}) {
    if (ReadState(path, &text, &why)) {
      ParseState(text, &runs_);
      return;
    }
    if (!why.empty()) {
      // Said, and taken as no state: a file that cannot be trusted steers nothing.
      fprintf(stderr, "qelco-test: ignoring %s: %s\n", path.c_str(), why.c_str());
      why.clear();
    }
  }
}

const LastRun *RunState::Find(const std::string &name) const {
  auto it = runs_.find(name);
  return it == runs_.end() ? nullptr : &it->second;
}

void RunState::Record(const std::string &name, bool passed, double seconds) {
  runs_[name] = recorded_[name] = {passed, seconds};
}

// Merges recorded_ and not runs_, which would put results read at the start over newer ones from a
// run alongside. With nothing recorded, no file is touched.
bool RunState::Save(std::string *err) const {
  if (recorded_.empty() || MergeInto(kStateFileName, recorded_)) return true;
  // errno is read before the calls below can change it, so the message gives the current folder's
  // reason even when the cache fails too.
  std::string why = strerror(errno), cached = CachedStatePath();
  if (!cached.empty()) {
    MakeFolders(CacheFolder());
    if (MergeInto(cached, recorded_)) return true;
  }
  *err = std::string("cannot write ") + kStateFileName + ": " + why;
  return false;
}
