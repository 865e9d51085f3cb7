// A scenario line may say that its command must be refused, in a comment that qelco itself
// skips: "SWITCH 3 R   ; refused: Switch 3 is locked". The words after "refused:" are a
// piece of what the refusal must print or of the interlocking's reason for it; "; refused"
// alone accepts any refusal. "; refused by interlocking" (with or without ": WORDS") also
// asks that the refusal came from the interlocking, not from qelco's own rules.
#ifndef TOOLS_QELCO_TEST_EXPECTED_REFUSAL_H
#define TOOLS_QELCO_TEST_EXPECTED_REFUSAL_H

#include <string>

struct ExpectedRefusal {
  std::string message;          // the words the refusal must show, or empty for any
  bool byInterlocking = false;  // refused by the interlocking, not by qelco itself
};

// True when `line` (as read, line end kept or not) expects its command to be refused, and
// then *expected says how. A SAY line has no comment, so it never expects anything.
bool ExpectsRefusal(const std::string &line, ExpectedRefusal *expected);

#endif  // TOOLS_QELCO_TEST_EXPECTED_REFUSAL_H
