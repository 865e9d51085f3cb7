/*
 * Blocks the ending signals while remembering the mask from before, and finally puts that mask
 * back so that the signal can end the process.
 */
#include "tools/qelco-test/interrupts.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

sigset_t startMask;
bool held = false;

sigset_t Make(bool withChild) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  if (withChild) sigaddset(&set, SIGCHLD);
  return set;
}

}  // namespace

const sigset_t &InterruptSignals() {
  static const sigset_t set = Make(false);
  return set;
}

void HoldInterrupts() {
  sigset_t set = Make(true);
  // Later calls must not save the mask again: it would already have these signals blocked.
  sigprocmask(SIG_BLOCK, &set, held ? nullptr : &startMask);
  held = true;
}

const sigset_t &StartMask() {
  if (!held) sigprocmask(SIG_SETMASK, nullptr, &startMask);
  return startMask;
}

void EndBySignal(int sig) {
  fflush(stdout);
  signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_SETMASK, &StartMask(), nullptr);
  // The starting mask may itself block this signal, and raise would then merely leave it pending.
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);
  _Exit(128 + sig);  // not reached: the default action of these signals ends the process
}
