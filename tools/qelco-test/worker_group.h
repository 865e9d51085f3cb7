// The processes a run starts to work beside it (the scheduler's scenarios, the explorer's
// workers): each in a process group of its own, so that ending one ends whatever it started
// (its simulator) with it; the signals that end a run (interrupts.h) and SIGCHLD are held, and
// taken here, so one wait serves the children, the timeouts and a Ctrl-C alike.
#ifndef TOOLS_QELCO_TEST_WORKER_GROUP_H
#define TOOLS_QELCO_TEST_WORKER_GROUP_H

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>

class WorkerGroup {
 public:
  // Holds the signals and adopts the orphans of what the workers start (orphans.h).
  WorkerGroup();
  WorkerGroup(const WorkerGroup &) = delete;
  WorkerGroup &operator=(const WorkerGroup &) = delete;

  // Ends what is left of the run, if this process is killed outright (SIGKILL: a CI job's
  // timeout, the OOM killer): a watching process ends the workers' groups and the simulators
  // of their homes and removes the homes. Told the run ended well, it does nothing.
  ~WorkerGroup();

  // Starts `work` in a child of a group of its own, with the signal mask this process was
  // started with; the child exits with what `work` returns, and is ended when this process
  // ends. `home` is the private OLE_HOME it works in, ended with it. -1 (errno set) when it
  // cannot.
  pid_t Start(const std::function<int()> &work, const std::string &home = "");

  // Waits for a child to end or a signal that ends the run, at most `seconds` (no bound when
  // negative): the signal's number, SIGCHLD, or 0 when the time ran out.
  int Wait(double seconds);

  // Whether `sig` is one that ends the run (SIGINT, SIGTERM, SIGHUP).
  static bool EndsTheRun(int sig);

  // Kills the group of the child `pid` at once; with `reap`, also waits for the child itself.
  static void End(pid_t pid, bool reap);

  // The mask this process was started with.
  const sigset_t &startMask() const { return startMask_; }

 private:
  void Tell(const std::string &line);

  sigset_t signals_;
  sigset_t startMask_;
  pid_t parent_;
  int watch_ = -1;  // the pipe to the watching process
  pid_t watcher_ = -1;
};

#endif  // TOOLS_QELCO_TEST_WORKER_GROUP_H
