// Words compared as the simulator's members compare them: ASCII letters in any case.
#ifndef SIM_MODEL_WORDS_H
#define SIM_MODEL_WORDS_H

#include <string>

namespace sim {

// Case-insensitive comparison of ASCII words.
bool SameWord(const std::string &a, const char *b);

}  // namespace sim

#endif  // SIM_MODEL_WORDS_H
