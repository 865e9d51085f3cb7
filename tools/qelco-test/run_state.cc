/*
 * Keeps the latest verdict and time of each scenario in a text file that several runs may update
 * at once. The constructor loads earlier results, Record adds new ones in memory, and Save merges
 * just those into the file under a lock. Both reading and writing try the current folder first and
 * the cache folder second.
 */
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

// Merges `runs` over what the file holds now and writes the whole back, under a lock, so
// that runs side by side (shards in one folder) keep each other's lines.
bool MergeInto(const std::string &path, const std::map<std::string, LastRun> &runs) {
  // Opened without O_TRUNC: the file may be emptied only once the lock is held and its old lines
  // have been read.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = flock(fd, LOCK_EX) == 0;
  std::string old;
  char buf[65536];
  for (ssize_t n; ok && (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n > 0) old.append(buf, (size_t)n);
  }
  std::map<std::string, LastRun> merged;
  ParseState(old, &merged);
  for (const auto &r : runs) merged[r.first] = r.second;
  std::string text;
  char seconds[32];
  for (const auto &r : merged) {
    snprintf(seconds, sizeof seconds, "%.3f", r.second.seconds);
    text += std::string(r.second.passed ? "PASS " : "FAIL ") + seconds + " " + EscapeName(r.first) +
            "\n";
  }
  // Skipped when the lock or the read failed, so the old contents survive. Closing fd then
  // releases the lock.
  ok = ok && ftruncate(fd, 0) == 0 &&
       pwrite(fd, text.data(), text.size(), 0) == (ssize_t)text.size();
  // Save reports errno, which close could overwrite.
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (!ok) errno = saved;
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
  std::string text;
  if (ReadWholeFile(kStateFileName, &text) || ReadWholeFile(CachedStatePath(), &text))
    ParseState(text, &runs_);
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
