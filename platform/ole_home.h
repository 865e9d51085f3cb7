// Where the platform layer keeps its state (registry, server endpoints). Not a Windows name:
// this is the stand-in's own helper, shared by the registry and the COM transport.
#ifndef PLATFORM_OLE_HOME_H
#define PLATFORM_OLE_HOME_H

#include <string>

// $OLE_HOME when set and not empty, else ${XDG_DATA_HOME:-$HOME/.local/share}/ole.
std::string OleHomeDir();

// Creates OleHomeDir() and its missing parents, the new folders with mode 0700. On failure
// returns false and, when err is given, says which folder and why.
bool EnsureOleHomeDir(std::string *err);

#endif  // PLATFORM_OLE_HOME_H
