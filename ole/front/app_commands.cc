// Commands on the application as a whole: QUIT, LOAD, WAIT (and WAIT ... UNTIL), SHOWSTOPS, RELAY,
// VERIFY, WINDOW and the unknown verb.
#include "ole/client/full_path.h"
#include "ole/client/number_word.h"
#include "ole/client/ole_app.h"
#include "ole/front/commands.h"
#include "ole/front/help.h"
#include "ole/front/interrupt.h"
#include "ole/front/script_hooks.h"
#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>
#include <vector>

namespace {
const unsigned long kPathSize = 260;
}  // namespace

CommandOutcome QuitCommand(OleApp &app, int, const char *const *) {
  // Runs before the call, while the application object can still be used.
  if (quitObserver) quitObserver(app);
  return CallOutcome(app.Quit());
}

CommandOutcome LoadCommand(OleApp &app, int, const char *const *words) {
  // An empty word (possible on the command line) stands for the current directory.
  const char *path = words[1][0] ? words[1] : ".";
  char full[kPathSize];
  // Resolved here because the server is another process with its own current directory. The path
  // may have at most 259 characters, as the terminator takes the last byte; a longer one is
  // refused without asking the server.
  if (!MakeFullPath(path, full, kPathSize)) {
    fprintf(ErrorStream(), "Path too long for LOAD: %s\n", words[1]);
    return CommandOutcome::kRefused;
  }
  return CallOutcome(app.Load(full));
}

namespace {

// WAIT's step while it waits for terms: the simulator's clock step, so a wait in simulated
// time ends at the first step in which every term holds.
const int kUntilStepMs = 50;

// Reads each term ("NAME" picked, "!NAME" dropped) into *still, the ones that do not hold;
// false when a relay could not be read (its error printed).
bool UnmetTerms(OleApp &app, int count, const char *const *terms,
                std::vector<const char *> *still) {
  still->clear();
  for (int i = 0; i < count; i++) {
    bool expected = terms[i][0] != '!';
    bool state = false;
    if (!app.RelayState(expected ? terms[i] : terms[i] + 1, &state)) return false;
    if (state != expected) still->push_back(terms[i]);
  }
  return true;
}

// WAIT ms UNTIL term...: waits, a step at a time, until every term holds, at most ms.
CommandOutcome WaitUntil(OleApp &app, int ms, int count, const char *const *terms) {
  if (count == 0) {
    fputs("Relay terms after WAIT ms UNTIL missing.\n", ErrorStream());
    return CommandOutcome::kRefused;
  }
  std::vector<const char *> still;
  for (int waited = 0;;) {
    if (!UnmetTerms(app, count, terms, &still)) return CommandOutcome::kFailed;
    if (still.empty()) return CommandOutcome::kRan;
    if (waited >= ms || Interrupted()) {
      for (const char *term : still)
        fprintf(ErrorStream(), "Waited %d ms: term %s still FALSE.\n", waited, term);
      return CommandOutcome::kCheckFailed;
    }
    int step = ms - waited < kUntilStepMs ? ms - waited : kUntilStepMs;
    if (!waitFunction(app, step)) return CommandOutcome::kFailed;
    waited += step;
  }
}

}  // namespace

CommandOutcome WaitCommand(OleApp &app, int count, const char *const *words) {
  // Words after the count were never read, so only UNTIL gives them a meaning.
  if (count >= 3 && AsciiEqualNoCase(words[2], "until"))
    return WaitUntil(app, NumberWord(words[1]), count - 3, words + 3);
  return CallOutcome(waitFunction(app, NumberWord(words[1])));
}

CommandOutcome ShowStopsCommand(OleApp &app, int, const char *const *words) {
  // Also false when the call itself failed, in which case this message follows the one from the
  // call core.
  if (app.ShowStops(words[1])) return CommandOutcome::kRan;
  fprintf(ErrorStream(), "ShowStops arg rejected: %s\n", words[1]);
  return CommandOutcome::kFailed;
}

CommandOutcome RelayCommand(OleApp &app, int, const char *const *words) {
  bool state = false;
  // The call core has already printed the reason, so nothing is added here.
  if (!app.RelayState(words[1], &state)) return CommandOutcome::kFailed;
  printf("Relay %s is %s\n", words[1], state ? "PICKED" : "DROPPED");
  return CommandOutcome::kRan;
}

CommandOutcome VerifyCommand(OleApp &app, int count, const char *const *words) {
  // Skips the verb in words[0], leaving only the terms.
  return VerifyTerms(app, count - 1, words + 1);
}

// Checks every term even after a failure, so one run reports all that are wrong. With no terms the
// result is kRan.
CommandOutcome VerifyTerms(OleApp &app, int count, const char *const *terms) {
  bool unread = false, untrue = false;
  for (int i = 0; i < count; i++) {
    const char *term = terms[i];
    // A leading '!' expects the relay dropped: "!A" reads relay A and fails if it is picked, while
    // "A" fails if it is dropped.
    bool expected = term[0] != '!';
    const char *name = expected ? term : term + 1;
    bool state = false;
    if (!app.RelayState(name, &state)) {
      // An unreadable relay is neither true nor false, so it is recorded apart and the loop goes
      // on.
      unread = true;
      continue;
    }
    if (state != expected) {
      fprintf(ErrorStream(), "Script Logic check failure: term %s FALSE.\n", term);
      untrue = true;
    }
  }
  // A term found false outweighs an unread one: with one of each, the outcome is kCheckFailed.
  if (untrue) return CommandOutcome::kCheckFailed;
  return unread ? CommandOutcome::kFailed : CommandOutcome::kRan;
}

CommandOutcome WindowCommand(OleApp &app, int, const char *const *words) {
  // As with ShowStops, a failed call and a refused state both end here as kFailed.
  if (app.Window(words[1])) return CommandOutcome::kRan;
  fprintf(ErrorStream(), "WINDOW arg rejected: %s\n", words[1]);
  return CommandOutcome::kFailed;
}

CommandOutcome UnknownCommand(OleApp &, int, const char *const *words) {
  fprintf(ErrorStream(), "Unknown QELMA command: %s\n", words[0]);
  PrintCommandHelp();
  fputs("  LEAVE                  Exit the command, leave QELMA running\n", stdout);
  // Refused rather than failed, because the simulator was never asked.
  return CommandOutcome::kRefused;
}
