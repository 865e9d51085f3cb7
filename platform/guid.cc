// GUID text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "platform/win32.h"

// 32 hex digits, 4 hyphens and 2 braces.
static const int kGuidChars = 38;  // without the NUL

static int HexDigit(OLECHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at s[*pos]; false if any is not a hex digit.
static bool ReadHex(LPCOLESTR s, int *pos, int digits, uint32_t *out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; i++) {
    int d = HexDigit(s[*pos + i]);
    if (d < 0) return false;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 0x1F. Eight digits just
    // fill the 32 bits, so `digits` must not exceed 8.
    v = (v << 4) | uint32_t(d);
  }
  *pos += digits;
  *out = v;
  return true;
}

static bool Expect(LPCOLESTR s, int *pos, OLECHAR c) {
  if (s[*pos] != c) return false;
  ++*pos;
  return true;
}

// Walks the text with one shared position that Expect and ReadHex advance only on success. The
// parts collect in a local GUID, so *pclsid is untouched when the text is refused.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!lpsz || !pclsid) return CO_E_CLASSSTRING;
  GUID g;
  uint32_t v;
  int pos = 0;
  // Each reader stops at the first mismatch, so a short string never reads past its NUL.
  if (!Expect(lpsz, &pos, '{') || !ReadHex(lpsz, &pos, 8, &v)) return CO_E_CLASSSTRING;
  g.Data1 = v;
  if (!Expect(lpsz, &pos, '-') || !ReadHex(lpsz, &pos, 4, &v)) return CO_E_CLASSSTRING;
  g.Data2 = WORD(v);
  if (!Expect(lpsz, &pos, '-') || !ReadHex(lpsz, &pos, 4, &v)) return CO_E_CLASSSTRING;
  g.Data3 = WORD(v);
  if (!Expect(lpsz, &pos, '-')) return CO_E_CLASSSTRING;
  for (int i = 0; i < 8; i++) {
    // The fourth group is the first two bytes of Data4 and the last group the other six, so the
    // hyphen falls before byte 2.
    if (i == 2 && !Expect(lpsz, &pos, '-')) return CO_E_CLASSSTRING;
    if (!ReadHex(lpsz, &pos, 2, &v)) return CO_E_CLASSSTRING;
    g.Data4[i] = BYTE(v);
  }
  // The text must end right after the brace; anything following it is refused.
  if (!Expect(lpsz, &pos, '}') || lpsz[pos] != 0) return CO_E_CLASSSTRING;
  *pclsid = g;
  return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // 39 units are needed with the NUL; with fewer, nothing is written.
  if (!lpsz || cchMax < kGuidChars + 1) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  int pos = 0;
  auto putHex = [&](uint32_t v, int digits) {
    // Highest digit first: 0x1F in two digits takes shift 4 for '1', then shift 0 for 'F'.
    for (int i = digits - 1; i >= 0; i--) lpsz[pos++] = OLECHAR(kHex[(v >> (4 * i)) & 0xF]);
  };
  lpsz[pos++] = '{';
  putHex(rguid.Data1, 8);
  lpsz[pos++] = '-';
  putHex(rguid.Data2, 4);
  lpsz[pos++] = '-';
  putHex(rguid.Data3, 4);
  lpsz[pos++] = '-';
  for (int i = 0; i < 8; i++) {
    if (i == 2) lpsz[pos++] = '-';
    putHex(rguid.Data4[i], 2);
  }
  lpsz[pos++] = '}';
  lpsz[pos++] = 0;
  // The count includes the NUL, so success returns 39.
  return pos;
}
