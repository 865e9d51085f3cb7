// The registry file reader on any text: what it accepts, written back the way a writer
// writes it, must read again to the same registry (the written form is a fixed point).
#include "platform/registry_parse.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string once;
  if (!RegistryParseText(text, &once)) return 0;
  std::string twice;
  if (!RegistryParseText(once, &twice)) __builtin_trap();  // a written file must read back
  if (once != twice) __builtin_trap();
  return 0;
}
