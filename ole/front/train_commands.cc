// Train commands: TRAIN creates one; HALT, KILL (and KILL ALL), ACCEPTCO, REVERSE, PANEL,
// AUTOPILOT (AUTO) and SPEED work on an existing train.
#include <cstdio>
#include <cstdlib>

#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "ole/front/number_rules.h"
#include "ole/front/words.h"

namespace {

typedef void (*TrainAction)(OleTrain &train, int count, const char *const *words);

void Halt(OleTrain &train, int, const char *const *) { train.Halt(); }
void Kill(OleTrain &train, int, const char *const *) { train.Kill(); }
void AcceptCallOn(OleTrain &train, int, const char *const *) { train.AcceptCallOn(); }
void Reverse(OleTrain &train, int, const char *const *) { train.Reverse(); }

void Panel(OleTrain &train, int count, const char *const *words) {
  if (count >= 3)
    train.SetPanel(words[2]);
  else
    fputs("Missing arg for PANEL - restore, minimize, etc.", stderr);
}

void Autopilot(OleTrain &train, int count, const char *const *words) {
  if (count == 2)
    train.SetAutopilot(true);
  else if (SameWord(words[2], "off"))
    train.SetAutopilot(false);
  else
    fputs("AUTOPILOT arg must be \"off\".\n", stderr);
}

void Speed(OleTrain &train, int count, const char *const *words) {
  if (count == 2) {
    printf("Speed = %.2f\n", train.Speed());
    return;
  }
  double value;
  if (!ParseSpeed(words[2], &value)) {
    fprintf(stderr, "Bad speed: %s\n", words[2]);
    return;
  }
  train.SetSpeed(value);
}

struct TrainVerb {
  const char *name;
  TrainAction action;
};

const TrainVerb kTrainVerbs[] = {
    {"halt", Halt},   {"kill", Kill},           {"acceptco", AcceptCallOn}, {"reverse", Reverse},
    {"panel", Panel}, {"autopilot", Autopilot}, {"auto", Autopilot},        {"speed", Speed},
};

}  // namespace

void TrainCreateCommand(OleApp &app, int count, const char *const *words) {
  OleTrain train(app);
  int number = train.CreateTrain(atoi(words[1]), count - 2, words + 2);
  if (number != 0)
    printf("Created train %d\n", number);
  else
    fputs("Failed to create train.\n", stderr);
}

void TrainCommand(OleApp &app, int count, const char *const *words) {
  if (SameWord(words[0], "kill") && SameWord(words[1], "all")) {
    app.KillAllTrains();
    return;
  }
  int number;
  if (!ParseTrainNumber(words[1], &number)) {
    fprintf(stderr, "Bad train number: %s\n", words[1]);
    return;
  }
  OleTrain train(app);
  if (!train.Attach(number)) {
    fprintf(stderr, "Cannot access train #%d.\n", number);
    return;
  }
  for (const TrainVerb &verb : kTrainVerbs) {
    if (SameWord(words[0], verb.name)) {
      verb.action(train, count, words);
      return;
    }
  }
}
