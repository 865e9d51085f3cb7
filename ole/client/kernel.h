// The kernel services the command front end needs, without the platform's names.
#ifndef OLE_CLIENT_KERNEL_H
#define OLE_CLIENT_KERNEL_H

// Sleeps `ms` milliseconds; a negative count does not sleep at all.
void SleepMilliseconds(int ms);
// Makes `path` absolute into `buf` of `size` bytes; false when it does not fit or fails.
bool MakeFullPath(const char *path, char *buf, unsigned long size);

#endif  // OLE_CLIENT_KERNEL_H
