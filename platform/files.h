// Writing a whole file at once: a temporary of its own beside the file, renamed over it, so a
// reader sees the old contents or all of the new and never part, and a crash leaves no half
// file. The stand-in's pid and registry files, the view's address, the shell's history and
// the scenario runner's golden files are all written so.
#ifndef PLATFORM_REPLACE_FILE_H
#define PLATFORM_REPLACE_FILE_H

#include <sys/types.h>

#include <functional>
#include <string>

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

#endif  // PLATFORM_REPLACE_FILE_H
