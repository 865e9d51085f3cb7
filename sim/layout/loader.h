// The layout file loader: text in, a complete interlocking or an error naming file and line
// out. Parsing is a pure function so that it can be fuzzed and so that a failed load leaves
// the interlocking in use untouched.
#ifndef SIM_LAYOUT_LOADER_H
#define SIM_LAYOUT_LOADER_H

#include "sim/model/interlocking.h"

#include <memory>
#include <string>

namespace sim {

const size_t kMaxLayoutBytes = 16 * 1024 * 1024;

// Parses a layout. On failure returns null and sets *err to "file:line: what is wrong".
std::unique_ptr<Interlocking> ParseLayout(const std::string &text, const std::string &file,
                                          std::string *err);

// Reads a text file of at most `limit` bytes whole, refusing directories, devices and the
// like; *err names the path and, where it matters, the kind of file ("layout file").
bool ReadTextFile(const std::string &path, size_t limit, const std::string &kind, std::string *text,
                  std::string *err);

// Reads a layout file of at most kMaxLayoutBytes. Refuses directories, devices and the like.
bool ReadLayoutFile(const std::string &path, std::string *text, std::string *err);

// Reads and parses a layout file: the interlocking it describes, or null with *err set.
std::unique_ptr<Interlocking> LoadLayout(const std::string &path, std::string *err);

}  // namespace sim

#endif  // SIM_LAYOUT_LOADER_H
