/*
 * Compares two command words by handing both to AsciiEqualNoCase.
 */
#include "ole/front/words.h"

#include "platform/ascii.h"

bool SameWord(const char *a, const char *b) { return AsciiEqualNoCase(a, b); }
