// Whole files and folders on POSIX: replacing a file at once, reading one whole, removing a
// folder with all it holds. Replacing writes a temporary of its own beside the file and
// renames it over it, so a reader sees the old contents or all of the new and never part, and
// a crash leaves no half file: the stand-in's pid and registry files, the view's address, the
// shell's history and the scenario runner's golden files are all written so.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

// Writes all of `text` to fd, going on after interruptions; false on any failure.
bool WriteAll(int fd, const std::string &text);

struct ReplaceOptions {
  mode_t mode = 0600;    // the new file's mode (the process's umask applies)
  bool durable = false;  // the data, and the rename, reach the disk before it returns
};

// Replaces `path` by what `fill` writes to the descriptor it is given. The temporary is made
// afresh under a name nobody else has, never through a symbolic link. False with *error (an
// errno value) when a step fails; the temporary is then removed and `path` is as it was.
bool ReplaceFile(const std::string &path, const std::function<bool(int fd)> &fill,
                 const ReplaceOptions &options, int *error);
// The same with `text` as the whole contents.
bool ReplaceFileText(const std::string &path, const std::string &text,
                     const ReplaceOptions &options, int *error);

// Reads all of `path` into *text; false, with errno set, when it cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string *text);
// The whole of `path`, or "" when it cannot be read.
std::string FileText(const std::string &path);

// Removes `path` and everything below it, without a shell. Links are removed, never followed;
// a folder made read-only is made writable first. Inline, so the end-to-end tests, which link
// none of the product, have it too.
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

#endif  // PLATFORM_FILES_H
