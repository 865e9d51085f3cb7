#include "sim/model/decimal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sim {

bool ReadDecimal(const char *text, double *v, char **end) {
  errno = 0;
  *v = strtod(text, end);
  // strtod sets ERANGE on underflow too; only an overflow (an infinite result) is out of range.
  return !(errno == ERANGE && std::isinf(*v));
}

}  // namespace sim
