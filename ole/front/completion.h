// Tab completion for the shell: what may stand in the word that ends the text before the
// cursor, from the verbs, their keyword arguments and the loaded elements.
#ifndef OLE_FRONT_COMPLETION_H
#define OLE_FRONT_COMPLETION_H

#include <functional>
#include <string>
#include <vector>

// The names of the loaded elements of a kind ("Signal", "ExitLight", "Track", "Switch",
// "Train", "Route" as "12-14", "Relay"); empty when they cannot be had.
typedef std::function<std::vector<std::string>(const char *kind)> ElementLister;

struct Completion {
  size_t start = 0;                  // where the word being completed begins in the text
  std::vector<std::string> matches;  // the candidates that begin with that word, sorted
};

// The candidates for the word that ends `text`, in the letter case the user is typing in.
// On an empty line: every verb.
Completion Complete(const std::string &text, const ElementLister &elements);

// The files and folders whose paths begin with `typed` (folders with a '/' after them):
// scripts, layouts and folders, or any file when no script or layout is there; sorted.
std::vector<std::string> PathCandidates(const std::string &typed);

// The longest beginning every match shares.
std::string CommonPrefix(const std::vector<std::string> &matches);

#endif  // OLE_FRONT_COMPLETION_H
