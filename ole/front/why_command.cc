// WHY: says why the last command that was not carried out was refused. The simulator keeps the
// reason for each client's last refusal (its member Why); a refusal by qelco's own rules (a
// word it does not take, a signal already initiated) never reached it, and WHY says so.
#include "ole/client/ole_app.h"
#include "ole/front/commands.h"

#include <cstdio>

namespace {

// Who refused the last command that was not carried out.
enum class Refuser { kNobody, kQelco, kSimulator };
Refuser lastRefuser = Refuser::kNobody;

}  // namespace

void NoteRefusal(CommandOutcome outcome) {
  if (outcome == CommandOutcome::kRefused) lastRefuser = Refuser::kQelco;
  if (outcome == CommandOutcome::kFailed) lastRefuser = Refuser::kSimulator;
}

CommandOutcome WhyCommand(OleApp &app, int, const char *const *) {
  if (lastRefuser == Refuser::kQelco) {
    printf("qelco refused that itself; the interlocking was not asked\n");
    return CommandOutcome::kRan;
  }
  std::string reason;
  if (!app.Why(&reason)) return CommandOutcome::kFailed;
  printf("%s\n", reason.empty() ? "Nothing refused yet" : reason.c_str());
  return CommandOutcome::kRan;
}
