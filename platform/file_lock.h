// A flock held on a lock file for the lifetime of the object: the registry's registry.lock and
// each server endpoint's .lock. Not a Windows name: the stand-in's own helper.
#ifndef PLATFORM_FILE_LOCK_H
#define PLATFORM_FILE_LOCK_H

#include <string>

class FileLock {
 public:
  // Opens (creating, mode 0600) and locks `path`, shared or exclusive, waiting for it. A
  // symbolic link there is never followed, and a lock file others could change is refused
  // (then refusal() says why).
  FileLock(const std::string &path, bool exclusive);
  ~FileLock();  // closing the file drops the lock
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;

  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }  // the errno of the failure when not held
  const std::string &refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string refusal_;
};

#endif  // PLATFORM_FILE_LOCK_H
