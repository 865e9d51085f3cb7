// Where the platform layer keeps its state (registry, server endpoints). Not a Windows name:
// this is the stand-in's own helper, shared by the registry and the COM transport.
#ifndef PLATFORM_OLE_HOME_H
#define PLATFORM_OLE_HOME_H

#include <sys/stat.h>

#include <string>

// $OLE_HOME when set and not empty, else ${XDG_DATA_HOME:-$HOME/.local/share}/ole, where an
// XDG_DATA_HOME that is not an absolute path is ignored. Empty when neither OLE_HOME nor
// HOME (nor an absolute XDG_DATA_HOME) is set: there is no folder to use.
std::string OleHomeDir();

// Creates OleHomeDir() and its missing parents, the new folders with mode 0700, and checks
// that it can be trusted (Untrusted). On failure returns false and, when err is given, says
// which folder and why; *refused (when given) tells a refusal (no folder at all, or one that
// cannot be trusted) from a folder that could not be made.
bool EnsureOleHomeDir(std::string *err, bool *refused = nullptr);

// Checks OleHomeDir() for a reader: false with *err when there is none or it exists and cannot
// be trusted. Anything else (missing, not a folder) is left to the reads to find.
bool CheckOleHomeDir(std::string *err);

// Whether a file or folder of the platform's state can be trusted: it belongs to this user
// (or root) and neither its group nor others may write to it, since whoever can change it
// chooses what this user's programs start. "" when it can, else what is wrong.
std::string Untrusted(const struct stat &st);

// "refusing PATH: PROBLEM", the text of a refusal.
std::string Refusal(const std::string &path, const std::string &problem);

// Writes "PROGRAM: text" and a line feed to standard error, for a refusal the caller's error
// code alone would not explain.
void ReportToUser(const std::string &text);

#endif  // PLATFORM_OLE_HOME_H
