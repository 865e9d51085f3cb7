/*
 * Turns the paths given into a sorted list of scenarios. FindScenarios looks at each path with
 * stat: a folder goes to SearchFolder, which calls itself for subfolders, and anything else is
 * taken whatever its name. One Seen, shared by the whole call, keeps out what was already reached.
 * The sort comes last, and TakeShard then deals the list out by position.
 */
#include "tools/qelco-test/discover.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

const char kScriptSuffix[] = ".qel";

bool EndsWith(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// What has been found so far, by (device, inode): a file under two spellings or through a
// link is one scenario, and a folder reached again through a link is not searched again.
struct Seen {
  std::set<std::pair<dev_t, ino_t>> files, folders;
};

bool First(std::set<std::pair<dev_t, ino_t>> *set, const struct stat &st) {
  return set->insert({st.st_dev, st.st_ino}).second;
}

bool SearchFolder(const std::string &dir, Seen *seen, std::vector<Scenario> *found,
                  std::string *err) {
  DIR *d = opendir(dir.c_str());
  if (!d) {
    *err = "cannot read folder " + dir + ": " + strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    // The dot test also drops "." and "..", so the search does not climb to the parent.
    if (name[0] == '.' || IsHelperName(name)) continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;  // a dangling link is no scenario
    if (S_ISDIR(st.st_mode)) {
      // Marked before it is searched, so a link inside that leads back to it ends there.
      if (First(&seen->folders, st) && !SearchFolder(path, seen, found, err)) return false;
    } else if (S_ISREG(st.st_mode) && EndsWith(name, kScriptSuffix)) {
      if (First(&seen->files, st)) found->push_back({path, path});
    }
  }
  return true;
}

}  // namespace

bool IsHelperName(const std::string &fileName) { return !fileName.empty() && fileName[0] == '_'; }

bool FindScenarios(const std::vector<std::string> &paths, std::vector<Scenario> *found,
                   std::string *err) {
  Seen seen;
  for (std::string path : paths) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *err = "cannot find " + path + ": " + strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (First(&seen.folders, st) && !SearchFolder(path == "/" ? "" : path, &seen, found, err))
        return false;
    } else if (First(&seen.files, st)) {
      found->push_back({path, path});
    }
  }
  // The walk visits folder a before a-b, but by full name a-b/x.qel precedes a/x.qel, as '-' sorts
  // before '/'.
  std::sort(found->begin(), found->end(),
            [](const Scenario &a, const Scenario &b) { return a.name < b.name; });
  return true;
}

// index counts from 0, and count must be at least 1 or the loop would not advance. Of 7 scenarios,
// shard 1 of 3 gets those at 1 and 4.
std::vector<Scenario> TakeShard(const std::vector<Scenario> &all, int index, int count) {
  std::vector<Scenario> mine;
  for (size_t i = (size_t)index; i < all.size(); i += (size_t)count) mine.push_back(all[i]);
  return mine;
}
