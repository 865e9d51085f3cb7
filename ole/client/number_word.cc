#include "ole/client/number_word.h"

#include <cctype>
#include <climits>

int NumberWord(const char *word) {
  const char *p = word;
  while (isspace((unsigned char)*p)) p++;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  // Counted towards the sign's side so that INT_MIN itself is reached.
  const long long limit = negative ? -(long long)INT_MIN : INT_MAX;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    if (value > limit) value = limit;  // saturated; the digits still stop the scan
  }
  return (int)(negative ? -value : value);
}
