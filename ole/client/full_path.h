// LOAD's full path for the command front end, which knows no platform names.
#ifndef OLE_CLIENT_FULL_PATH_H
#define OLE_CLIENT_FULL_PATH_H

// Makes `path` absolute into `buf` of `size` bytes; false when it does not fit or fails.
bool MakeFullPath(const char *path, char *buf, unsigned long size);

#endif  // OLE_CLIENT_FULL_PATH_H
