// The command handlers the verb chain calls. Each gets the command's words (word 0 the verb);
// the chain has already checked the minimum word count of its row.
#ifndef OLE_FRONT_COMMANDS_H
#define OLE_FRONT_COMMANDS_H

class OleApp;

typedef void (*CommandHandler)(OleApp &app, int count, const char *const *words);

// Application-level commands (app_commands.cc).
void QuitCommand(OleApp &app, int count, const char *const *words);
void LoadCommand(OleApp &app, int count, const char *const *words);
void WaitCommand(OleApp &app, int count, const char *const *words);
void ShowStopsCommand(OleApp &app, int count, const char *const *words);
void RelayCommand(OleApp &app, int count, const char *const *words);
void VerifyCommand(OleApp &app, int count, const char *const *words);
void WindowCommand(OleApp &app, int count, const char *const *words);
void UnknownCommand(OleApp &app, int count, const char *const *words);
// Checks each relay term ("NAME" picked, "!NAME" dropped); reports every one that fails.
void VerifyTerms(OleApp &app, int count, const char *const *terms);

// Lines, scripts and the shell (lines.cc).
void ShellCommand(OleApp &app, int count, const char *const *words);
void FileCommand(OleApp &app, int count, const char *const *words);

// Signals (signal_commands.cc).
void InitiateCommand(OleApp &app, int count, const char *const *words);
void CancelCommand(OleApp &app, int count, const char *const *words);
void FleetCommand(OleApp &app, int count, const char *const *words);
void UnfleetCommand(OleApp &app, int count, const char *const *words);
void AspectCommand(OleApp &app, int count, const char *const *words);
void FsdCommand(OleApp &app, int count, const char *const *words);

// Exit buttons (exit_command.cc), track sections (track_commands.cc), switches
// (switch_commands.cc), routes (route_command.cc).
void ExitCommand(OleApp &app, int count, const char *const *words);
void OccupyCommand(OleApp &app, int count, const char *const *words);
void VacateCommand(OleApp &app, int count, const char *const *words);
void SwitchCommand(OleApp &app, int count, const char *const *words);
void RouteCommand(OleApp &app, int count, const char *const *words);

// Trains (train_commands.cc).
void TrainCreateCommand(OleApp &app, int count, const char *const *words);
void TrainCommand(OleApp &app, int count, const char *const *words);

#endif  // OLE_FRONT_COMMANDS_H
