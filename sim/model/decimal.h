// Decimal numbers as the simulator reads them from layouts, options and settings.
#ifndef SIM_MODEL_DECIMAL_H
#define SIM_MODEL_DECIMAL_H

namespace sim {

// strtod's reading of `text` into *v, with *end past what was read. False only when the value
// lies beyond the range of a double: one too small to be held at full precision (1e-320) is
// read as the nearest double, subnormal or zero, and is no error.
bool ReadDecimal(const char *text, double *v, char **end);

}  // namespace sim

#endif  // SIM_MODEL_DECIMAL_H
