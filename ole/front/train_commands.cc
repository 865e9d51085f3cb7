// Train commands: TRAIN creates one; HALT, KILL (and KILL ALL), ACCEPTCO, REVERSE, PANEL,
// AUTOPILOT (AUTO) and SPEED work on an existing train.
#include "ole/client/number_word.h"
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"
#include "ole/front/number_rules.h"
#include "platform/portable/ascii.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

namespace {

// Signature shared by the actions that OnTrain runs. An action gets the count and words of the
// whole command, so words[1] is still the train number and words[2] the first argument.
typedef CommandOutcome (*TrainAction)(OleTrain &train, int count, const char *const *words);

// Reads the train number of word 1, fetches that train and does `action` on it.
CommandOutcome OnTrain(OleApp &app, int count, const char *const *words, TrainAction action) {
  int number;
  // words[1] is read without looking at count, so callers must pass at least two words. A word
  // that does not parse gives kRefused before an OleTrain exists; a number that parses but cannot
  // be attached gives kFailed.
  if (!ParseTrainNumber(words[1], &number)) {
    fprintf(ErrorStream(), "Bad train number: %s\n", words[1]);
    return CommandOutcome::kRefused;
  }
  OleTrain train(app);
  if (!train.Attach(number)) {
    fprintf(ErrorStream(), "Cannot access train #%d.\n", number);
    return CommandOutcome::kFailed;
  }
  // The train is local to this call, so an action must not keep the reference after it returns.
  return action(train, count, words);
}

// Actions that take no argument leave count and words unnamed; the parameters stay so that the
// function fits TrainAction.
CommandOutcome Halt(OleTrain &train, int, const char *const *) { return CallOutcome(train.Halt()); }
CommandOutcome Kill(OleTrain &train, int, const char *const *) { return CallOutcome(train.Kill()); }
CommandOutcome AcceptCallOn(OleTrain &train, int, const char *const *) {
  return CallOutcome(train.AcceptCallOn());
}
CommandOutcome Reverse(OleTrain &train, int, const char *const *) {
  return CallOutcome(train.Reverse());
}

CommandOutcome Panel(OleTrain &train, int count, const char *const *words) {
  if (count >= 3) return CallOutcome(train.SetPanel(words[2]));
  fputs("Missing arg for PANEL - restore, minimize, etc.", ErrorStream());
  return CommandOutcome::kRefused;
}

CommandOutcome Autopilot(OleTrain &train, int count, const char *const *words) {
  // AUTOPILOT 12 has two words and switches on. A third word is accepted only as "off", so
  // AUTOPILOT 12 on is refused.
  if (count == 2) return CallOutcome(train.SetAutopilot(true));
  if (AsciiEqualNoCase(words[2], "off")) return CallOutcome(train.SetAutopilot(false));
  fputs("AUTOPILOT arg must be \"off\".\n", ErrorStream());
  return CommandOutcome::kRefused;
}

CommandOutcome Speed(OleTrain &train, int count, const char *const *words) {
  // SPEED 12 asks for the speed; SPEED 12 40 sets it. A third word that does not parse is refused
  // before SetSpeed is called.
  if (count == 2) {
    float speed;
    bool read = train.Speed(&speed);
    printf("Speed = %.2f\n", speed);
    return CallOutcome(read);
  }
  double value;
  if (!ParseSpeed(words[2], &value)) {
    fprintf(ErrorStream(), "Bad speed: %s\n", words[2]);
    return CommandOutcome::kRefused;
  }
  return CallOutcome(train.SetSpeed(value));
}

}  // namespace

CommandOutcome TrainCreateCommand(OleApp &app, int count, const char *const *words) {
  OleTrain train(app);
  // Passes on just the words after the train number: with four words in all, count - 2 is 2 and
  // words + 2 points at the third.
  int number = train.CreateTrain(NumberWord(words[1]), count - 2, words + 2);
  if (number != 0) {
    printf("Created train %d\n", number);
    return CommandOutcome::kRan;
  }
  fputs("Failed to create train.\n", ErrorStream());
  // CreateTrain returns 0 for both kinds of failure, so the flag on the same object tells a
  // refused request from a failed one.
  return train.refused ? CommandOutcome::kRefused : CommandOutcome::kFailed;
}

CommandOutcome HaltCommand(OleApp &app, int count, const char *const *words) {
  return OnTrain(app, count, words, Halt);
}

CommandOutcome KillCommand(OleApp &app, int count, const char *const *words) {
  // Tested before OnTrain, which would try to read the word as a train number.
  if (AsciiEqualNoCase(words[1], "all")) return CallOutcome(app.KillAllTrains());
  return OnTrain(app, count, words, Kill);
}

CommandOutcome SpeedCommand(OleApp &app, int count, const char *const *words) {
  return OnTrain(app, count, words, Speed);
}

CommandOutcome AutopilotCommand(OleApp &app, int count, const char *const *words) {
  return OnTrain(app, count, words, Autopilot);
}

CommandOutcome PanelCommand(OleApp &app, int count, const char *const *words) {
  return OnTrain(app, count, words, Panel);
}

CommandOutcome ReverseCommand(OleApp &app, int count, const char *const *words) {
  return OnTrain(app, count, words, Reverse);
}

CommandOutcome AcceptCallOnCommand(OleApp &app, int count, const char *const *words) {
  return OnTrain(app, count, words, AcceptCallOn);
}
