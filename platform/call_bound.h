// A bound on how long the calling thread's calls to a local server may wait, for a caller
// that must not wait as long as a call may take: the shell's Tab, which asks the simulator
// for names while a person waits at the keyboard. Not a Windows name: the program's own,
// on the POSIX transport only.
#ifndef PLATFORM_CALL_BOUND_H
#define PLATFORM_CALL_BOUND_H

// While a CallBound lives, each call the thread makes fails with RPC_E_TIMEOUT once `ms`
// have passed, or at once when `stop` (null: never) answers true; `stop` is asked every
// 20 ms and whenever a signal wakes the wait. The call's connection then ends, as it does for
// any call that times out, and later calls on it fail with RPC_S_SERVER_UNAVAILABLE.
class CallBound {
 public:
  CallBound(int ms, bool (*stop)());
  ~CallBound();
  CallBound(const CallBound &) = delete;
  CallBound &operator=(const CallBound &) = delete;

 private:
  long long previousDeadline_;
  bool (*previousStop_)();
};

// The bound in force on this thread: its deadline (MonotonicMs) and stop function; false,
// with nothing set, when there is none.
bool CurrentCallBound(long long *deadlineMs, bool (**stop)());

#endif  // PLATFORM_CALL_BOUND_H
