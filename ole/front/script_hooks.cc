#include "ole/front/script_hooks.h"

#include "ole/client/wait_and_path.h"

bool SleepingWait(OleApp &, int ms) {
  SleepMilliseconds(ms);
  return true;
}

WaitFunction waitFunction = SleepingWait;
LineObserver lineObserver = {};
