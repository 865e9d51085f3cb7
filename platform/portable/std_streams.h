// The standard streams as both programs use them. It names nothing of the Windows platform,
// so the command front end may include it as well as the simulator.
#ifndef PLATFORM_PORTABLE_STD_STREAMS_H
#define PLATFORM_PORTABLE_STD_STREAMS_H

#include <cstdio>

// Exit status of a program whose standard output could not be written.
const int kOutputLostStatus = 3;

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that no file or
// socket opened later takes a standard stream's number (and a message meant for standard
// error goes into a socket), and makes a write to a pipe without a reader an error that the
// flush reports rather than a signal. Call it first in main; `program` names the program in
// messages.
void EnsureStandardStreams(const char *program);

// Standard error, after standard output has been flushed: where both go to one place, what
// was printed shows in the order it happened, while long runs of output stay buffered.
FILE *ErrorStream();

// Flushes standard output; false once it has failed. The first failure prints one message
// naming the reason ("qelco: can't write standard output: No space left on device").
bool FlushStandardOutput();

// `status`, or kOutputLostStatus when standard output could not be written, checked by a
// last flush.
int StandardOutputStatus(int status);

#endif  // PLATFORM_PORTABLE_STD_STREAMS_H
