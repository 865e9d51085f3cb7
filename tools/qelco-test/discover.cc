#include "tools/qelco-test/discover.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char kScriptSuffix[] = ".qel";

bool EndsWith(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool SearchFolder(const std::string &dir, std::vector<Scenario> *found, std::string *err) {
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
    if (name[0] == '.' || IsHelperName(name)) continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;  // a dangling link is no scenario
    if (S_ISDIR(st.st_mode)) {
      if (!SearchFolder(path, found, err)) return false;
    } else if (S_ISREG(st.st_mode) && EndsWith(name, kScriptSuffix)) {
      found->push_back({path, path});
    }
  }
  return true;
}

}  // namespace

bool IsHelperName(const std::string &fileName) { return !fileName.empty() && fileName[0] == '_'; }

bool FindScenarios(const std::vector<std::string> &paths, std::vector<Scenario> *found,
                   std::string *err) {
  for (std::string path : paths) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *err = "cannot find " + path + ": " + strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!SearchFolder(path == "/" ? "" : path, found, err)) return false;
    } else {
      found->push_back({path, path});
    }
  }
  std::sort(found->begin(), found->end(),
            [](const Scenario &a, const Scenario &b) { return a.name < b.name; });
  found->erase(std::unique(found->begin(), found->end(),
                           [](const Scenario &a, const Scenario &b) { return a.name == b.name; }),
               found->end());
  return true;
}

std::vector<Scenario> TakeShard(const std::vector<Scenario> &all, int index, int count) {
  std::vector<Scenario> mine;
  for (size_t i = (size_t)index; i < all.size(); i += (size_t)count) mine.push_back(all[i]);
  return mine;
}
