// EXIT: press an exit button, but only while its light is lit.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

CommandOutcome ExitCommand(OleApp &app, int, const char *const *words) {
  OleExitLight exitLight(app);
  if (!exitLight.Attach(words[1])) return AttachFailure(exitLight);
  if (exitLight.Lit()) return CallOutcome(exitLight.Exit());
  fprintf(ErrorStream(), "Exit %s is not lit, can't punch it.\n", words[1]);
  return CommandOutcome::kFailed;
}
