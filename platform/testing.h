// Hooks for the platform's own tests; not part of the Windows surface.
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

// While err is not 0, opening the registry file fails as if open(2) had set errno to err
// (EACCES gives ERROR_ACCESS_DENIED). Tests run as root, where file modes deny nothing.
void PlatformTestSetRegistryOpenErrno(int err);

#endif  // PLATFORM_TESTING_H
