// Points where a program that runs scripts as tests takes over WAIT and watches the lines of
// the script loops. qelco leaves them as they are: WAIT sleeps and nothing watches.
#ifndef OLE_FRONT_SCRIPT_HOOKS_H
#define OLE_FRONT_SCRIPT_HOOKS_H

#include "ole/front/outcome.h"

class OleApp;

// What WAIT does with its count (as the number rule reads it); false when it could not.
typedef bool (*WaitFunction)(OleApp &app, int ms);
// The default: sleeps, a negative count not at all.
bool SleepingWait(OleApp &app, int ms);
extern WaitFunction waitFunction;

// Watchers of the script and shell loops; a null member is not called.
struct LineObserver {
  void (*fileOpened)(const char *path);  // a script file opened, its loop about to start
  void (*fileClosed)();                  // that loop ended, the file closed
  // A line as read (its line end kept), after its echo and before it runs.
  void (*lineRead)(const char *text);
  void (*lineDone)(CommandOutcome outcome);  // what the line did
};
extern LineObserver lineObserver;

// Called just before QUIT closes the simulator, by a program that must first collect what the
// simulator holds for it; null in qelco.
typedef void (*QuitObserver)(OleApp &app);
extern QuitObserver quitObserver;

#endif  // OLE_FRONT_SCRIPT_HOOKS_H
