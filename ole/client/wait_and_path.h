// WAIT's sleep and LOAD's full path for the command front end, which knows no platform
// names.
#ifndef OLE_CLIENT_WAIT_AND_PATH_H
#define OLE_CLIENT_WAIT_AND_PATH_H

// Sleeps `ms` milliseconds; a negative count does not sleep at all. With `stop`, the sleep
// ends early once stop() is true (looked at every few milliseconds).
void SleepMilliseconds(int ms, bool (*stop)() = nullptr);
// Makes `path` absolute into `buf` of `size` bytes; false when it does not fit or fails.
bool MakeFullPath(const char *path, char *buf, unsigned long size);

#endif  // OLE_CLIENT_WAIT_AND_PATH_H
