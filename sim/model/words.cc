/*
 * Hands the comparison to the platform's ASCII helper, which ignores case.
 */
#include "sim/model/words.h"

#include "platform/ascii.h"

namespace sim {

bool SameWord(const std::string &a, const char *b) { return AsciiEqualNoCase(a, b); }

}  // namespace sim
