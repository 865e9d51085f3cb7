// The usage banner and the command summary, whose lines are the verb chain's (dispatch.h).
#ifndef OLE_FRONT_HELP_H
#define OLE_FRONT_HELP_H

struct HelpRow {
  const char *form;
  const char *description;
};

// The banner followed by the command summary.
void PrintUsage();
void PrintCommandHelp();

// The forms of FAIL and REPAIR, which the summary above leaves as it always was; printed
// after a FAIL or REPAIR whose words are missing or wrong.
extern const HelpRow kFailureHelp[];
extern const int kFailureHelpSize;
void PrintFailureHelp();

#endif  // OLE_FRONT_HELP_H
