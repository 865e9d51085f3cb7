// CLSIDFromString on any wide text: it reads nothing past the terminator, refuses what is not
// the braced form, and what it accepts prints back as the same text (ignoring hex case).
#include "platform/win32.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The text exactly as long as the input, in a buffer of its own, so reading past the
  // terminator is caught.
  size_t n = size / 2;
  std::vector<OLECHAR> text(n + 1, 0);
  for (size_t i = 0; i < n; i++) text[i] = OLECHAR(data[2 * i] | data[2 * i + 1] << 8);
  size_t len = 0;
  while (text[len]) len++;

  CLSID id = {};
  HRESULT hr = CLSIDFromString(text.data(), &id);
  if (hr != S_OK) {
    if (hr != CO_E_CLASSSTRING) __builtin_trap();
    return 0;
  }
  if (len != 38) __builtin_trap();
  OLECHAR back[39];
  if (StringFromGUID2(id, back, 39) != 39) __builtin_trap();
  for (size_t i = 0; i < 39; i++) {
    OLECHAR a = text[i], b = back[i];
    if (a >= 'a' && a <= 'f') a = OLECHAR(a - 32);
    if (a != b) __builtin_trap();
  }
  CLSID again;
  if (CLSIDFromString(back, &again) != S_OK || again != id) __builtin_trap();
  return 0;
}
