// How numbers are read from words: element numbers and counts (NumberWord, shared with the
// proxies), train numbers and speeds.
#ifndef OLE_FRONT_NUMBER_RULES_H
#define OLE_FRONT_NUMBER_RULES_H

#include "ole/client/number_word.h"

// A base-10 integer (leading white space and a sign allowed), clamped to 32 bits, with
// nothing after it; true when it is greater than 0.
bool ParseTrainNumber(const char *word, int *number);

// A decimal number (digits with an optional point, an exponent after E, e, D or d) with
// nothing after it; true when it is 0.0 or greater. No infinity, NaN or hexadecimal forms.
bool ParseSpeed(const char *word, double *value);

#endif  // OLE_FRONT_NUMBER_RULES_H
