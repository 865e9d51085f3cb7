#include "ole/front/script_hooks.h"

#include "ole/client/kernel.h"

bool SleepingWait(OleApp &, int ms) {
  SleepMilliseconds(ms);
  return true;
}

WaitFunction waitFunction = SleepingWait;
LineObserver lineObserver = {};
