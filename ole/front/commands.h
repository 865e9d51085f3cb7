// The command handlers the verb chain calls. Each gets the command's words (word 0 the verb);
// the chain has already checked the minimum word count of its row. Each says what happened.
#ifndef OLE_FRONT_COMMANDS_H
#define OLE_FRONT_COMMANDS_H

#include "ole/front/outcome.h"

class OleApp;

typedef CommandOutcome (*CommandHandler)(OleApp &app, int count, const char *const *words);

// Application-level commands (app_commands.cc).
CommandOutcome QuitCommand(OleApp &app, int count, const char *const *words);
CommandOutcome LoadCommand(OleApp &app, int count, const char *const *words);
CommandOutcome WaitCommand(OleApp &app, int count, const char *const *words);
CommandOutcome ShowStopsCommand(OleApp &app, int count, const char *const *words);
CommandOutcome RelayCommand(OleApp &app, int count, const char *const *words);
CommandOutcome VerifyCommand(OleApp &app, int count, const char *const *words);
CommandOutcome WindowCommand(OleApp &app, int count, const char *const *words);
CommandOutcome UnknownCommand(OleApp &app, int count, const char *const *words);
// Checks each relay term ("NAME" picked, "!NAME" dropped); reports every one that fails.
// kCheckFailed when a term does not hold, else kFailed when a relay could not be read.
CommandOutcome VerifyTerms(OleApp &app, int count, const char *const *terms);

// Lines, scripts and the shell (lines.cc).
CommandOutcome ShellCommand(OleApp &app, int count, const char *const *words);
CommandOutcome FileCommand(OleApp &app, int count, const char *const *words);

// Signals (signal_commands.cc).
CommandOutcome InitiateCommand(OleApp &app, int count, const char *const *words);
CommandOutcome CancelCommand(OleApp &app, int count, const char *const *words);
CommandOutcome FleetCommand(OleApp &app, int count, const char *const *words);
CommandOutcome UnfleetCommand(OleApp &app, int count, const char *const *words);
CommandOutcome AspectCommand(OleApp &app, int count, const char *const *words);
CommandOutcome FsdCommand(OleApp &app, int count, const char *const *words);

// Exit buttons (exit_command.cc), track sections (track_commands.cc), switches
// (switch_commands.cc), routes (route_command.cc).
CommandOutcome ExitCommand(OleApp &app, int count, const char *const *words);
CommandOutcome OccupyCommand(OleApp &app, int count, const char *const *words);
CommandOutcome VacateCommand(OleApp &app, int count, const char *const *words);
CommandOutcome SwitchCommand(OleApp &app, int count, const char *const *words);
CommandOutcome RouteCommand(OleApp &app, int count, const char *const *words);

// Failures of the field equipment (failure_commands.cc): FAIL and REPAIR of a TRACK, POINTS
// or a LAMP, and REPAIR ALL.
CommandOutcome FailCommand(OleApp &app, int count, const char *const *words);
CommandOutcome RepairCommand(OleApp &app, int count, const char *const *words);

// Trains (train_commands.cc).
CommandOutcome TrainCreateCommand(OleApp &app, int count, const char *const *words);
// One handler per verb on an existing train: each reads the train number of word 1 and
// fetches the train first.
CommandOutcome HaltCommand(OleApp &app, int count, const char *const *words);
CommandOutcome KillCommand(OleApp &app, int count, const char *const *words);
CommandOutcome SpeedCommand(OleApp &app, int count, const char *const *words);
CommandOutcome AutopilotCommand(OleApp &app, int count, const char *const *words);
CommandOutcome PanelCommand(OleApp &app, int count, const char *const *words);
CommandOutcome ReverseCommand(OleApp &app, int count, const char *const *words);
CommandOutcome AcceptCallOnCommand(OleApp &app, int count, const char *const *words);

// WHY (why_command.cc): the reason for the last refusal. NoteRefusal is told the outcome of
// every other command, so WHY knows whether qelco or the simulator refused last.
CommandOutcome WhyCommand(OleApp &app, int count, const char *const *words);
void NoteRefusal(CommandOutcome outcome);

#endif  // OLE_FRONT_COMMANDS_H
