// The usage banner and the command summary.
#ifndef OLE_FRONT_HELP_H
#define OLE_FRONT_HELP_H

struct HelpRow {
  const char *form;
  const char *description;
};
extern const HelpRow kCommandSummary[];
extern const int kCommandSummarySize;

// The banner followed by the command summary.
void PrintUsage();
void PrintCommandHelp();

#endif  // OLE_FRONT_HELP_H
