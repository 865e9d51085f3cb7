// Golden transcripts: NAME.expected beside the scenario NAME.qel holds the exact standard
// output and error of a run that was right.
#ifndef TOOLS_QELCO_TEST_GOLDEN_H
#define TOOLS_QELCO_TEST_GOLDEN_H

#include <string>

// The golden file of the script at `path`: its name with .qel (or with nothing) replaced.
std::string GoldenPath(const std::string &path);

// A unified diff from `expected` to `actual` (three lines of context), with the two names in
// its header; empty when they are equal.
std::string UnifiedDiff(const std::string &expected, const std::string &actual,
                        const std::string &expectedName, const std::string &actualName);

#endif  // TOOLS_QELCO_TEST_GOLDEN_H
