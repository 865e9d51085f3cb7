// The usage banner and the command summary, whose lines are the verb chain's (dispatch.h).
#ifndef OLE_FRONT_HELP_H
#define OLE_FRONT_HELP_H

// The banner followed by the command summary.
void PrintUsage();
void PrintCommandHelp();

#endif  // OLE_FRONT_HELP_H
