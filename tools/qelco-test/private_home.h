// The private OLE_HOME of each scenario: made fresh (mode 0700), holding the registry that
// names the qelma beside qelco-test, and removed with everything in it when the scenario ends.
#ifndef TOOLS_QELCO_TEST_PRIVATE_HOME_H
#define TOOLS_QELCO_TEST_PRIVATE_HOME_H

#include <sys/types.h>

#include <string>

// The registry text `qelma /register` writes, got once by running it in a home of its own.
// False, with the reason in *err, when that qelma cannot register.
bool RegistryOf(const std::string &qelma, std::string *registry, std::string *err);

// Kills `pid` and returns once it is gone (bounded, for one that is not this program's child).
void EndProcess(pid_t pid);

class PrivateHome {
 public:
  // Makes the folder under $TMPDIR (or /tmp) and writes `registry` into it.
  explicit PrivateHome(const std::string &registry);
  ~PrivateHome();  // ends its simulator and removes the folder
  PrivateHome(const PrivateHome &) = delete;
  PrivateHome &operator=(const PrivateHome &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  // Ends every simulator this home's endpoints name that runs `qelma` (a pid file outlives
  // a simulator that crashed; its number may have gone to another program since).
  void EndSimulators(const std::string &qelma) const;
  std::string Read(const char *name) const;
  void Empty(const char *name) const;  // truncates the file, if it is there

 private:
  std::string path_;
};

#endif  // TOOLS_QELCO_TEST_PRIVATE_HOME_H
