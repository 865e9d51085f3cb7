// What OleServe's loop does with the descriptors and timers of platform/serve_loop.h: adds the
// watched descriptors to each poll, and hands back what the poll found.
#ifndef PLATFORM_COM_LOOP_H
#define PLATFORM_COM_LOOP_H

#include "platform/serve_loop.h"

#include <poll.h>

#include <atomic>
#include <vector>

namespace serve {

// Whether any descriptor or timer is registered: a loop with no class objects has work then.
bool AnyRegistered();
// Appends a pollfd for every watched descriptor (a paused listener polls for nothing) and
// lowers *wakeAt (-1: none yet) to the earliest timer.
void AddToPoll(std::vector<pollfd> *fds, long long *wakeAt);
// Calls back the descriptors the poll found ready (polled: the entries AddToPoll appended),
// until *stop is set.
void Dispatch(const pollfd *polled, const std::atomic<bool> *stop);
// Runs the timers due by now.
void RunTimers(long long now);
// A descriptor came free: paused listeners try again.
void ResumeAccepting();

}  // namespace serve

#endif  // PLATFORM_COM_LOOP_H
