/*
 * Turns one automation argument into the C++ value that a member's type letter asks for. CoerceArg
 * deals with the by-reference cell of 'R' itself; for the other letters Plain first reads through
 * references, then ToLong, ToBool, ToText or Number converts the result. Numeric readings meet in
 * Number, which passes strings on to ParseNumberText. The plain VARIANT only borrows the caller's
 * string, so it is never cleared and must not outlive the call. StoreNumber later writes through
 * the cell that CoerceArg kept.
 */
#include "sim/automation/coerce.h"

#include "platform/portable/ascii.h"
#include "sim/automation/dispatch.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// How many VARIANTs by reference are followed before an argument counts as malformed.
const int kMaxDepth = 4;

// The value an argument holds, by-reference cells read through; a string is borrowed.
bool Plain(const VARIANT &v, VARIANT *out, int depth = 0) {
  VariantInit(out);
  if (!(v.vt & VT_BYREF)) {
    *out = v;
    return true;
  }
  // The depth limit also ends a VARIANT that refers to itself. References at depths 0 to 3 are
  // followed; one still found at depth 4 is refused.
  if (!v.byref || depth >= kMaxDepth) return false;
  VARTYPE base = v.vt & ~VT_BYREF;
  out->vt = base;
  switch (base) {
    // The nested call initialises out again, so the VT_VARIANT type set above does not survive
    // into the result.
    case VT_VARIANT:
      return Plain(*v.pvarVal, out, depth + 1);
    case VT_I1:
      out->cVal = *static_cast<CHAR *>(v.byref);
      return true;
    case VT_UI1:
      out->bVal = *v.pbVal;
      return true;
    case VT_I2:
      out->iVal = *v.piVal;
      return true;
    case VT_UI2:
      out->uiVal = *static_cast<USHORT *>(v.byref);
      return true;
    case VT_I4:
    case VT_INT:
      out->lVal = *v.plVal;
      return true;
    case VT_UI4:
    case VT_UINT:
      out->ulVal = *static_cast<ULONG *>(v.byref);
      return true;
    // These three types share eight bytes, copied here as they are; Number and ToText later read
    // them by the type kept in vt.
    case VT_I8:
    case VT_UI8:
    case VT_CY:
      out->llVal = *static_cast<LONGLONG *>(v.byref);
      return true;
    case VT_R4:
      out->fltVal = *v.pfltVal;
      return true;
    case VT_R8:
    case VT_DATE:
      out->dblVal = *v.pdblVal;
      return true;
    case VT_BOOL:
      out->boolVal = *v.pboolVal;
      return true;
    case VT_BSTR:
      out->bstrVal = *v.pbstrVal;
      return true;
    case VT_ERROR:
      out->scode = *static_cast<SCODE *>(v.byref);
      return true;
    default:
      return false;
  }
}

// Expects a VT_BSTR. A null BSTR counts as the empty string, and the length comes from the BSTR
// itself, so an embedded zero does not end the text.
std::string Text(const VARIANT &p) {
  return p.bstrVal ? Narrow(p.bstrVal, SysStringLen(p.bstrVal)) : std::string();
}

// A numeric string as VarR8FromStr reads one: blanks around it, a sign, decimals and an
// exponent, or &H / &O for hexadecimal and octal.
bool ParseNumberText(std::string text, double *d) {
  size_t a = text.find_first_not_of(" \t");
  size_t b = text.find_last_not_of(" \t");
  // Blank text is no number, unlike VT_EMPTY, which Number reads as 0. The trimmed text may have
  // at most 65 characters, since b is the index of the last one.
  if (a == std::string::npos || b - a > 64) return false;
  text = text.substr(a, b - a + 1);
  if (text.size() > 2 && text[0] == '&') {
    int base = text[1] == 'H' || text[1] == 'h' ? 16 : text[1] == 'O' || text[1] == 'o' ? 8 : 0;
    if (!base) return false;
    const char *digits = text.c_str() + 2;
    // strtoull itself would take a sign or a leading blank, so "&H-1" has to be refused before it
    // runs.
    if (!*digits || strchr(digits, '-') || strchr(digits, '+') || strchr(digits, ' ')) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(digits, &end, base);
    if (errno || *end || n > 0xFFFFFFFFull) return false;
    *d = static_cast<double>(static_cast<LONG>(static_cast<ULONG>(n)));  // &HFFFFFFFF is -1
    return true;
  }
  // Keeps out what strtod would otherwise accept, such as "inf", "nan" and "0x10". Text like "1-2"
  // passes this loop but fails below, where the whole text must have been consumed.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  char *end = nullptr;
  errno = 0;
  *d = strtod(text.c_str(), &end);
  return end && *end == 0 && errno != ERANGE && std::isfinite(*d);
}

enum class Num { kOk, kMismatch };

// The number a plain value stands for: numeric types, Booleans (True is -1), empty (0) and
// numeric strings.
Num Number(const VARIANT &p, double *d) {
  switch (p.vt) {
    case VT_EMPTY:
      *d = 0;
      return Num::kOk;
    case VT_I1:
      *d = p.cVal;
      return Num::kOk;
    case VT_UI1:
      *d = p.bVal;
      return Num::kOk;
    case VT_I2:
      *d = p.iVal;
      return Num::kOk;
    case VT_UI2:
      *d = p.uiVal;
      return Num::kOk;
    case VT_I4:
    case VT_INT:
      *d = p.lVal;
      return Num::kOk;
    case VT_UI4:
    case VT_UINT:
      *d = p.ulVal;
      return Num::kOk;
    case VT_I8:
      *d = static_cast<double>(p.llVal);
      return Num::kOk;
    case VT_UI8:
      *d = static_cast<double>(static_cast<ULONGLONG>(p.llVal));
      return Num::kOk;
    // A stored 15000 reads as 1.5.
    case VT_CY:  // fixed point, four decimals
      *d = static_cast<double>(p.llVal) / 10000.0;
      return Num::kOk;
    case VT_R4:
      *d = p.fltVal;
      return Num::kOk;
    case VT_R8:
    case VT_DATE:
      *d = p.dblVal;
      return Num::kOk;
    case VT_BOOL:
      *d = p.boolVal ? -1 : 0;
      return Num::kOk;
    case VT_BSTR:
      return ParseNumberText(Text(p), d) ? Num::kOk : Num::kMismatch;
    default:
      return Num::kMismatch;
  }
}

// Whole numbers round half to even, as VariantChangeType rounds.
HRESULT ToLong(const VARIANT &p, LONG *out) {
  double d = 0;
  if (Number(p, &d) != Num::kOk) return DISP_E_TYPEMISMATCH;
  // Rounding comes before the range check: 2147483647.4 becomes 2147483647 and fits, while
  // 2147483647.5 becomes 2147483648 and overflows. The check is written as a negation so that a
  // NaN, which fails both comparisons, is refused too.
  double r = std::nearbyint(d);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(r);
  return S_OK;
}

HRESULT ToBool(const VARIANT &p, bool *out) {
  // The two words are tried first because Number would refuse them. Other strings must be numeric:
  // "0" gives false, "-1" gives true and "yes" is a mismatch.
  if (p.vt == VT_BSTR) {
    std::string text = Text(p);
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    std::string word = a == std::string::npos ? "" : text.substr(a, b - a + 1);
    if (AsciiEqualNoCase(word, "True") || AsciiEqualNoCase(word, "False")) {
      *out = AsciiEqualNoCase(word, "True");
      return S_OK;
    }
  }
  double d = 0;
  if (Number(p, &d) != Num::kOk) return DISP_E_TYPEMISMATCH;
  *out = d != 0;
  return S_OK;
}

HRESULT ToText(const VARIANT &p, std::string *out) {
  char buf[64];
  double d = 0;
  switch (p.vt) {
    case VT_BSTR:
      *out = Text(p);
      return S_OK;
    case VT_EMPTY:
      out->clear();
      return S_OK;
    case VT_BOOL:
      *out = p.boolVal ? "True" : "False";
      return S_OK;
    // Seven digits suit a float: 0.1f gives "0.1", where the fifteen digits used below would show
    // its binary error.
    case VT_R4:
      snprintf(buf, sizeof buf, "%.7g", p.fltVal);
      *out = buf;
      return S_OK;
    // The 64-bit integers skip Number, because a double cannot hold every whole number above 2^53
    // exactly.
    case VT_I8:
      *out = std::to_string(static_cast<long long>(p.llVal));
      return S_OK;
    case VT_UI8:
      *out = std::to_string(static_cast<unsigned long long>(p.llVal));
      return S_OK;
    case VT_DATE:  // a date's text depends on the locale; no member takes one
    case VT_NULL:
      return DISP_E_TYPEMISMATCH;
    default:
      if (Number(p, &d) != Num::kOk) return DISP_E_TYPEMISMATCH;
      snprintf(buf, sizeof buf, "%.15g", d);
      *out = buf;
      return S_OK;
  }
}

}  // namespace

HRESULT CoerceArg(const VARIANT &v, char type, Value *out) {
  // Handled before Plain, which would replace the cell by its value and lose the address to write
  // to.
  if (type == 'R') {
    if (v.vt == (VT_BYREF | VT_I4) && v.plVal) {
      out->ref = v.plVal;
      return S_OK;
    }
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
      // When the VARIANT itself refers to a LONG, that LONG becomes the cell, so the number
      // reaches the variable behind it and the VARIANT keeps its reference.
      if (v.pvarVal->vt == (VT_BYREF | VT_I4) && v.pvarVal->plVal)
        out->ref = v.pvarVal->plVal;
      else
        out->refVar = v.pvarVal;
      return S_OK;
    }
    if (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTFOUND;
    return DISP_E_TYPEMISMATCH;
  }
  VARIANT p;
  if (!Plain(v, &p)) return DISP_E_TYPEMISMATCH;
  // Checked before the conversions, which would report the placeholder as a type mismatch; Invoke
  // needs this code to recognise an optional argument left out.
  if (p.vt == VT_ERROR && p.scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTFOUND;
  switch (type) {
    case 'I':
      return ToLong(p, &out->i);
    case 'B':
      return ToBool(p, &out->b);
    case 'S':
      return ToText(p, &out->s);
    case 'D':
      return Number(p, &out->d) == Num::kOk ? S_OK : DISP_E_TYPEMISMATCH;
  }
  return DISP_E_TYPEMISMATCH;
}

void StoreNumber(const Value &cell, LONG n) {
  if (cell.ref) {
    *cell.ref = n;
  } else if (cell.refVar) {
    // Releases the string or object the cell may still hold before its type is overwritten.
    VariantClear(cell.refVar);
    cell.refVar->vt = VT_I4;
    cell.refVar->lVal = n;
  }
}

}  // namespace sim
