/*
 * Reads a whole file from the source tree's examples folder; one that cannot be opened gives an
 * empty string.
 */
#include "tests/sim/fixture.h"

#include <fstream>
#include <iterator>

namespace simtest {

std::string Example(const char *name) {
  std::ifstream in(std::string(QELCO_SOURCE_DIR) + "/examples/" + name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace simtest
