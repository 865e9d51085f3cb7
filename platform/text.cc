// Code-page conversions. The ANSI code page of this platform is UTF-8, so CP_ACP and CP_UTF8
// behave the same; the length rules are those of the Windows calls.
#include "platform/portable/utf8.h"
#include "platform/win32.h"

#include <string>

static thread_local DWORD t_last_error = 0;

DWORD GetLastError(void) { return t_last_error; }
void SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }

static const char32_t kReplacement = 0xFFFD;

static bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_UTF8; }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!KnownCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
      cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const unsigned char *src = reinterpret_cast<const unsigned char *>(lpMultiByteStr);
  // With -1 the terminating NUL is part of the input and is converted like any character.
  size_t n =
      cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    // An ill-formed sequence becomes one U+FFFD for its longest well-formed beginning.
    Utf8Char c = ReadUtf8(src + i, n - i);
    i += c.length;
    char32_t cp = c.cp;
    if (!c.valid && (dwFlags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    WCHAR units[2];
    int count = 1;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      units[0] = WCHAR(0xD800 + (cp >> 10));
      units[1] = WCHAR(0xDC00 + (cp & 0x3FF));
      count = 2;
    } else {
      units[0] = WCHAR(cp);
    }
    if (cchWideChar > 0) {
      if (out + count > size_t(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      for (int k = 0; k < count; k++) lpWideCharStr[out + k] = units[k];
    }
    out += count;
    if (out > size_t(INT32_MAX)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  return int(out);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  (void)dwFlags;
  // UTF-8 has no default character; Windows refuses one for CP_UTF8.
  bool defaultsRefused = CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar);
  if (!KnownCodePage(CodePage) || defaultsRefused || !lpWideCharStr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                               : size_t(cchWideChar);
  bool usedDefault = false;
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    char32_t cp = lpWideCharStr[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < n && lpWideCharStr[i] >= 0xDC00 &&
        lpWideCharStr[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i++] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a surrogate without its partner
      usedDefault = true;
    }
    unsigned char bytes[4];
    int count;
    if (cp < 0x80) {
      bytes[0] = (unsigned char)cp;
      count = 1;
    } else if (cp < 0x800) {
      bytes[0] = (unsigned char)(0xC0 | (cp >> 6));
      bytes[1] = (unsigned char)(0x80 | (cp & 0x3F));
      count = 2;
    } else if (cp < 0x10000) {
      bytes[0] = (unsigned char)(0xE0 | (cp >> 12));
      bytes[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = (unsigned char)(0x80 | (cp & 0x3F));
      count = 3;
    } else {
      bytes[0] = (unsigned char)(0xF0 | (cp >> 18));
      bytes[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = (unsigned char)(0x80 | (cp & 0x3F));
      count = 4;
    }
    if (cbMultiByte > 0) {
      if (out + count > size_t(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      for (int k = 0; k < count; k++) lpMultiByteStr[out + k] = char(bytes[k]);
    }
    out += count;
    if (out > size_t(INT32_MAX)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return int(out);
}
