// Hooks for the platform's own tests; not part of the Windows surface.
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include <cstddef>

// While err is not 0, opening the registry file fails as if open(2) had set errno to err
// (EACCES gives ERROR_ACCESS_DENIED). Tests run as root, where file modes deny nothing.
void PlatformTestSetRegistryOpenErrno(int err);

// Forgets what this process has read of the registry, so the next lookup reads the file.
void PlatformTestForgetRegistry();

// Lowers the serve loop's bounds (0 restores each default): how long a connection's queued
// replies may stay unsent before it is closed, how many unanswered input bytes all connections
// may hold together, and how many objects one connection may hold.
void PlatformTestSetServerLimits(int drainTimeoutMs, size_t maxBufferedBytes,
                                 size_t objectsPerConnection);

// The highest wire-protocol version the serving side accepts from now on (0 restores the
// default, the latest): 1 makes it answer as a server that knows only the first version.
void PlatformTestSetServerVersion(int version);

// The largest reply payload the serving side sends from now on (0 restores the default, the
// transport's limit); a larger answer is replaced by an exception saying so.
void PlatformTestSetReplyLimit(size_t payload);

#endif  // PLATFORM_TESTING_H
