#include "platform/call_bound.h"

#include "platform/portable/clock.h"

namespace {

thread_local long long t_deadline = -1;  // -1: no bound
thread_local bool (*t_stop)() = nullptr;

}  // namespace

CallBound::CallBound(int ms, bool (*stop)())
    : previousDeadline_(t_deadline), previousStop_(t_stop) {
  long long deadline = MonotonicMs() + (ms > 0 ? ms : 0);
  // A bound inside another never waits longer than the outer one.
  if (t_deadline < 0 || deadline < t_deadline) t_deadline = deadline;
  if (stop) t_stop = stop;
}

CallBound::~CallBound() {
  t_deadline = previousDeadline_;
  t_stop = previousStop_;
}

bool CurrentCallBound(long long *deadlineMs, bool (**stop)()) {
  if (t_deadline < 0) return false;
  *deadlineMs = t_deadline;
  *stop = t_stop;
  return true;
}
