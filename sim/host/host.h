// What the simulator needs of its host system where POSIX and Windows differ: reading a file
// whole, the program's own path, the process id, local time stamps, the log file and the
// folder it lives in, and the loop that serves the registered class objects. Everything else
// in sim/ is the same code on both systems. host_posix.cc and host_win32.cc are the two
// sides; exactly one is built.
#ifndef SIM_HOST_HOST_H
#define SIM_HOST_HOST_H

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

enum class ReadStatus { kOk, kSystemError, kDirectory, kNotRegular, kTooLarge };

// Reads the regular file at `path` whole into *text, at most `limit` bytes. Refuses
// directories, devices, pipes and the like without blocking on them. On kSystemError *why is
// the system's text for what failed (no line end); the caller words the message.
ReadStatus ReadWholeFile(const std::string &path, size_t limit, std::string *text,
                         std::string *why);

// The absolute path of this program's file, or "" when the system cannot say.
std::string OwnPath();

// The LocalServer32 command line that starts the program at `path`: on Windows the path in
// double quotes, so that a folder name with a blank cannot be taken for a shorter program
// path ("C:\Program Files\..." for C:\Program.exe); elsewhere the path as it is.
std::string ServerCommand(const std::string &path);

// The folder part of a path ("" when it has none), by this system's separators.
std::string FolderOf(const std::string &path);

unsigned long ProcessId();

// The local time now as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimeStamp();

// The folder that holds the simulator's log, created when missing. On failure returns ""
// and says why in *why.
std::string LogFolder(std::string *why);

// Serves the class objects registered with CoRegisterClassObject until StopServing is called
// (from within a call, such as the application's QUIT, which is answered first). All calls
// run on this thread one at a time; when tickMs > 0, tick(ctx) runs about every tickMs
// milliseconds between calls. On Windows this is the thread's message loop with a timer.
// Returns S_OK after StopServing, a failure code if serving cannot go on.
HRESULT Serve(DWORD tickMs, void (*tick)(void *ctx), void *ctx);
void StopServing();

// Tells the transport each served object's type id, so a client's runtime can keep the
// dispatch ids its names resolve to. On Windows the system's marshalling has no such use.
void TagTypes(DWORD (*typeIdOf)(IDispatch *obj));

// After serving has stopped: lets the calls already answered finish leaving, until `done`
// says the clients have let go of every object or `maxMs` have passed. On Windows the RPC
// runtime sends a reply from its own thread after the call has returned, and ending the
// process at once can lose it (the client then sees the call fail); the clients' releases
// come only after the replies, so they show it is safe to end. On POSIX the reply is written before
// serving returns, and this returns at once.
void FinishCalls(bool (*done)(void *ctx), void *ctx, DWORD maxMs);

// Enters `obj` in the system's table of running objects under `clsid`, so that clients find
// the running simulator (GetActiveObject, a script's GetObject(, "QELMA.Application.1")).
// Returns the registration for RevokeRunning; 0 where the system has no such table (POSIX)
// or the entry cannot be made.
DWORD RegisterRunning(IUnknown *obj, REFCLSID clsid);
void RevokeRunning(DWORD registration);

// The type library built into this program (Windows), loaded on the first call and kept
// until ReleaseTypeLibrary. TypeInfoOf returns a new reference to the description of one of
// its interfaces, or null (always null on POSIX, where the program carries none).
ITypeInfo *TypeInfoOf(const IID &iid);
void ReleaseTypeLibrary();

// Registers the type library built into the program at `path` (HKEY_CLASSES_ROOT\TypeLib),
// or removes that registration; S_OK or the failure's code. POSIX: nothing to do, S_OK.
HRESULT RegisterTypeLibrary(const std::string &path);
HRESULT UnregisterTypeLibrary(const GUID &library, WORD major, WORD minor);

// An append-only log file that is never a symbolic link's target and does not grow without
// bound: before a line that would take it past `rotateBytes` the file is renamed to
// `path` + ".1" (replacing an older one) and a new one is begun. The file is opened on the
// first Append and kept open.
class LogFile {
 public:
  LogFile(std::string path, uint64_t rotateBytes);
  ~LogFile();
  LogFile(const LogFile &) = delete;
  LogFile &operator=(const LogFile &) = delete;

  // Writes `line` (which ends in its own line end) in one write. On failure says why in *why.
  bool Append(const std::string &line, std::string *why);
  // Empties the log through its own handle (opened as Append opens it), so that a link put in
  // its place is refused, never followed, and its older file goes. On failure says why.
  bool Empty(std::string *why);
  const std::string &Path() const { return path_; }

 private:
  bool Open(std::string *why);
  void Close();

  static const intptr_t kNoHandle = -1;

  std::string path_;
  uint64_t rotateBytes_;
  uint64_t size_ = 0;            // bytes in the file as opened plus what this process added
  intptr_t handle_ = kNoHandle;  // a descriptor, or a HANDLE on Windows
};

// A file a record is written into. Opening never follows a symbolic link at its name, never
// waits on a FIFO, and never empties or writes into a file that holds something: it creates
// a new file for this user alone (mode 0600), or takes an empty regular file of this user's
// (one made beforehand, say by mktemp). Anything else is refused.
class RecordFile {
 public:
  enum class Opened { kOk, kExists, kRefused };

  RecordFile() = default;
  ~RecordFile() { Close(); }
  RecordFile(const RecordFile &) = delete;
  RecordFile &operator=(const RecordFile &) = delete;

  // kExists when `path` is a regular file of this user's that is not empty (another name may
  // do); kRefused for every other failure. *why says why, without the path.
  Opened Open(const std::string &path, std::string *why);
  // Writes all of `text`; on failure says why.
  bool Write(const std::string &text, std::string *why);
  void Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static const intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;  // a descriptor, or a HANDLE on Windows
};

}  // namespace host

#endif  // SIM_HOST_HOST_H
