// Removing a test's temporary folder without a shell. Header-only, so every test binary has it
// without a library of its own.
#ifndef TESTS_REMOVE_TREE_H
#define TESTS_REMOVE_TREE_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// Removes `path` and everything below it. Links are removed, never followed; a folder a test
// made read-only is made writable first.
inline void RemoveTree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700);
  if (DIR *d = opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    for (const std::string &name : names) RemoveTree(path + "/" + name);
  }
  rmdir(path.c_str());
}

#endif  // TESTS_REMOVE_TREE_H
