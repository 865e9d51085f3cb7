#include "ole/front/script_hooks.h"

#include "ole/client/sleep.h"
#include "ole/front/interrupt.h"

bool SleepingWait(OleApp &, int ms) {
  SleepMilliseconds(ms, Interrupted);  // Ctrl-C in the shell on a terminal ends the wait
  return true;
}

WaitFunction waitFunction = SleepingWait;
LineObserver lineObserver = {};
QuitObserver quitObserver = nullptr;
