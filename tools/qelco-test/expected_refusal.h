// A scenario line may say that its command must be refused, in a comment that qelco itself
// skips: "SWITCH 3 R   ; refused: Switch 3 is locked". The words after "refused:" are a
// piece of what the refusal must print; "; refused" alone accepts any refusal.
#ifndef TOOLS_QELCO_TEST_EXPECTED_REFUSAL_H
#define TOOLS_QELCO_TEST_EXPECTED_REFUSAL_H

#include <string>

// True when `line` (as read, line end kept or not) expects its command to be refused; then
// *message is the text the refusal must print, or empty for any. A SAY line has no comment,
// so it never expects anything.
bool ExpectsRefusal(const std::string &line, std::string *message);

#endif  // TOOLS_QELCO_TEST_EXPECTED_REFUSAL_H
