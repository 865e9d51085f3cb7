// Golden transcripts: NAME.expected beside the scenario NAME.qel holds the exact standard
// output and error of a run that was right.
#ifndef TOOLS_QELCO_TEST_GOLDEN_H
#define TOOLS_QELCO_TEST_GOLDEN_H

#include <string>

// The golden file of the script at `path`: its name with .qel (or with nothing) replaced.
std::string GoldenPath(const std::string &path);

// The most a golden file may hold; a larger one is refused without being read.
const size_t kMaxGoldenBytes = 64u << 20;

// Reads the golden file at `path` into *text. A missing file sets *exists to false and is no
// error. The file is opened without following a symbolic link and without waiting (a FIFO
// cannot hold the run), and only a regular file up to kMaxGoldenBytes is read; false, with
// the reason in *err ("refusing PATH: a symbolic link"), otherwise.
bool ReadGolden(const std::string &path, bool *exists, std::string *text, std::string *err);

// Writes `text` as the golden file at `path`: into a new file beside it, renamed into place,
// so a symbolic link or a FIFO at `path` is never written through. A `path` that exists and
// is not a regular file is refused. False, with the reason in *err, when it is not written.
bool WriteGolden(const std::string &path, const std::string &text, std::string *err);

// A unified diff from `expected` to `actual` (three lines of context), with the two names in
// its header; empty when they are equal.
std::string UnifiedDiff(const std::string &expected, const std::string &actual,
                        const std::string &expectedName, const std::string &actualName);

#endif  // TOOLS_QELCO_TEST_GOLDEN_H
