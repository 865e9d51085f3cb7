// EXIT: press an exit button, but only while its light is lit.
#include <cstdio>

#include "ole/client/ole_item.h"
#include "ole/front/commands.h"

void ExitCommand(OleApp &app, int, const char *const *words) {
  OleExitLight exitLight(app);
  if (!exitLight.Attach(words[1])) return;
  if (exitLight.Lit())
    exitLight.Exit();
  else
    fprintf(stderr, "Exit %s is not lit, can't punch it.\n", words[1]);
}
