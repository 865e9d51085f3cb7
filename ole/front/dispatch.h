// The verb chain: one ordered table, walked in order; the first row whose name matches decides.
#ifndef OLE_FRONT_DISPATCH_H
#define OLE_FRONT_DISPATCH_H

#include "ole/front/commands.h"

// What the shell offers at one word position after a verb (1 is the word after the verb).
struct ArgumentSlot {
  int position;      // 0 ends a verb's list
  bool later;        // kAndLater: every later position too
  const char *kind;  // element kind whose names are offered (or kRouteExits, kPath), or null
  const char *keywords[5];
  const char *notAfter = nullptr;   // nothing offered when the word before is this keyword
  const char *onlyAfter = nullptr;  // offered only when the word before is this keyword

  // Whether the slot offers at word `at`.
  bool Fits(int at) const { return later ? at >= position : at == position; }
};
const bool kOnly = false, kAndLater = true;
const int kMaxArgumentSlots = 4;

// Kinds that are not the simulator's: the exits the signal before has routes to, and names
// of files and folders. Told apart by address.
extern const char kRouteExits[];
extern const char kPath[];

// A line of the command summary (help.cc): a form of the verb and what it does, at its place
// in the summary (1 first). A verb may have several (CANCEL nnn, CANCEL ALL); 0 ends its list.
struct HelpLine {
  int place;
  const char *form;
  const char *description;
};
const int kMaxHelpLines = 2;

struct VerbRow {
  const char *names[4];  // null-terminated list of names
  int minWords;          // fewer words than this: `missing` is printed, nothing called
  const char *missing;   // printf format; %s, if present, is the verb as typed
  CommandHandler handler;
  ArgumentSlot arguments[kMaxArgumentSlots];  // what completion offers after the verb
  HelpLine help[kMaxHelpLines];               // its lines in the command summary
};

extern const VerbRow kVerbChain[];
extern const int kVerbChainSize;

// The values completion offers after a NAME= keyword; a NAME= keyword not here takes any.
struct KeywordValues {
  const char *keyword;  // as in the slot, "PANEL="
  const char *values[4];
};
extern const KeywordValues kKeywordValues[];
extern const int kKeywordValuesSize;

// Words a line may start with that the line loops read themselves, not the chain.
extern const char *const kLoopWords[2];

// The row that handles `verb`, or null for an unknown verb.
const VerbRow *FindVerb(const char *verb);

// The values offered after the NAME= keyword `keyword`, or null when it takes any value.
const KeywordValues *FindKeywordValues(const char *keyword);

// Carries out one command; `words` holds at least the verb.
CommandOutcome ExecuteCommand(OleApp &app, int count, const char *const *words);

#endif  // OLE_FRONT_DISPATCH_H
