// Commands on the application as a whole: QUIT, LOAD, WAIT, SHOWSTOPS, RELAY, VERIFY, WINDOW
// and the unknown verb.
#include <cstdio>
#include <cstdlib>

#include "ole/client/kernel.h"
#include "ole/client/ole_app.h"
#include "ole/front/commands.h"
#include "ole/front/help.h"

namespace {
const unsigned long kPathSize = 260;
}  // namespace

void QuitCommand(OleApp &app, int, const char *const *) { app.Quit(); }

void LoadCommand(OleApp &app, int, const char *const *words) {
  // An empty word (possible on the command line) stands for the current directory.
  const char *path = words[1][0] ? words[1] : ".";
  char full[kPathSize];
  if (!MakeFullPath(path, full, kPathSize)) {
    fprintf(stderr, "Path too long for LOAD: %s\n", words[1]);
    return;
  }
  app.Load(full);
}

void WaitCommand(OleApp &, int, const char *const *words) { SleepMilliseconds(atoi(words[1])); }

void ShowStopsCommand(OleApp &app, int, const char *const *words) {
  if (!app.ShowStops(words[1])) fprintf(stderr, "ShowStops arg rejected: %s\n", words[1]);
}

void RelayCommand(OleApp &app, int, const char *const *words) {
  bool state = false;
  if (app.RelayState(words[1], &state))
    printf("Relay %s is %s\n", words[1], state ? "PICKED" : "DROPPED");
}

void VerifyCommand(OleApp &app, int count, const char *const *words) {
  VerifyTerms(app, count - 1, words + 1);
}

void VerifyTerms(OleApp &app, int count, const char *const *terms) {
  for (int i = 0; i < count; i++) {
    const char *term = terms[i];
    bool expected = term[0] != '!';
    const char *name = expected ? term : term + 1;
    bool state = false;
    if (!app.RelayState(name, &state)) continue;
    if (state != expected) fprintf(stderr, "Script Logic check failure: term %s FALSE.\n", term);
  }
}

void WindowCommand(OleApp &app, int, const char *const *words) {
  if (!app.Window(words[1])) fprintf(stderr, "WINDOW arg rejected: %s\n", words[1]);
}

void UnknownCommand(OleApp &, int, const char *const *words) {
  fprintf(stderr, "Unknown QELMA command: %s\n", words[0]);
  PrintCommandHelp();
  fputs("  LEAVE                  Exit the command, leave QELMA running\n", stdout);
}
