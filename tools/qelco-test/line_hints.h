// Shorter words for two mistakes the report would otherwise show at length: a layout-style
// comment in a script, and a verb that is not one (whose error prints the whole command
// summary, which the transcript keeps).
#ifndef TOOLS_QELCO_TEST_LINE_HINTS_H
#define TOOLS_QELCO_TEST_LINE_HINTS_H

#include <string>

// The line in a script that starts with '#', its one-line report; empty for any other.
extern const char kHashComment[];
bool IsHashComment(const std::string &line);

// The verb of the table closest to `word` (a typo or two away, ignoring case), in the case
// of `word` when that is all one case; empty when none is close.
std::string ClosestVerb(const std::string &word);

// For a line refused as an unknown verb: "Unknown QELMA command: ROUET (did you mean
// ROUTE?)"; empty when the line's verb is known.
std::string UnknownVerbLine(const std::string &line);

#endif  // TOOLS_QELCO_TEST_LINE_HINTS_H
