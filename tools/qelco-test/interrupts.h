// The signals that end a run (Ctrl-C, a CI job's SIGTERM, a closed terminal) are held from
// the start, so that one arriving while the run is being set up is taken by the scheduler,
// which ends everything the run started and removes its private homes before it ends itself.
#ifndef TOOLS_QELCO_TEST_INTERRUPTS_H
#define TOOLS_QELCO_TEST_INTERRUPTS_H

#include <signal.h>

// SIGINT, SIGTERM and SIGHUP.
const sigset_t &InterruptSignals();

// Blocks them (and SIGCHLD, which the scheduler waits on too); the first call remembers the
// signal mask this process was started with.
void HoldInterrupts();

// The mask this process was started with, for the processes it starts.
const sigset_t &StartMask();

// Ends this process by `sig` itself, as if it had never been held, once the run has cleaned up:
// the parent (a shell, a CI job) then sees the signal that ended the run, not an exit status.
[[noreturn]] void EndBySignal(int sig);

#endif  // TOOLS_QELCO_TEST_INTERRUPTS_H
