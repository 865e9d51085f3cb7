// The verb chain: one ordered table, walked in order; the first row whose name matches decides.
#ifndef OLE_FRONT_DISPATCH_H
#define OLE_FRONT_DISPATCH_H

#include "ole/front/commands.h"

struct VerbRow {
  const char *names[4];  // null-terminated list of names
  int minWords;          // fewer words than this: `missing` is printed, nothing called
  const char *missing;   // printf format; %s, if present, is the verb as typed
  CommandHandler handler;
};

extern const VerbRow kVerbChain[];
extern const int kVerbChainSize;

// The row that handles `verb`, or null for an unknown verb.
const VerbRow *FindVerb(const char *verb);

// Carries out one command; `words` holds at least the verb.
CommandOutcome ExecuteCommand(OleApp &app, int count, const char *const *words);

#endif  // OLE_FRONT_DISPATCH_H
