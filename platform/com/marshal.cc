/*
 * Copies values between VARIANTs and wire::Value. ToWire sends a by-reference argument as the
 * value it points to, while ToPlainVariant rebuilds plain types only and leaves the rest to its
 * caller. Strings pass through PutString one way and ToBstr the other.
 */
#include "platform/com/marshal.h"

namespace marshal {

HRESULT ToWire(const VARIANT &v, wire::Value *out) {
  out->vt = v.vt;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return S_OK;
    case VT_I2:
      out->i = v.iVal;
      return S_OK;
    case VT_I4:
      out->i = v.lVal;
      return S_OK;
    case VT_ERROR:
      out->i = v.scode;
      return S_OK;
    case VT_BOOL:
      out->i = v.boolVal;
      return S_OK;
    case VT_R4:
      out->r4 = v.fltVal;
      return S_OK;
    case VT_R8:
      out->r8 = v.dblVal;
      return S_OK;
    case VT_BSTR:
      PutString(v.bstrVal, out);
      return S_OK;
    case VT_BYREF | VT_I4:
      if (!v.plVal) return E_INVALIDARG;
      out->i = *v.plVal;
      return S_OK;
    case VT_BYREF | VT_BOOL:
      if (!v.pboolVal) return E_INVALIDARG;
      out->i = *v.pboolVal;
      return S_OK;
    case VT_BYREF | VT_BSTR:
      if (!v.pbstrVal) return E_INVALIDARG;
      PutString(*v.pbstrVal, out);
      // PutString has just set the type to VT_BSTR, so the by-reference type is put back.
      out->vt = v.vt;
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

void PutString(BSTR s, wire::Value *out) {
  out->vt = VT_BSTR;
  // The flag keeps a null BSTR apart from an empty one; both have an empty str.
  out->nullString = s == nullptr;
  out->str.clear();
  // The length comes from the BSTR itself, so embedded NULs survive.
  if (s) out->str.assign(s, SysStringLen(s));
}

BSTR ToBstr(const wire::Value &v) {
  if (v.nullString) return nullptr;
  return SysAllocStringLen(v.str.data(), static_cast<UINT>(v.str.size()));
}

// Overwrites out without clearing it, so it must not own anything on entry; Proxy::Invoke runs
// VariantInit on its result first.
bool ToPlainVariant(const wire::Value &v, VARIANT *out) {
  out->vt = v.vt;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_I2:
      out->iVal = static_cast<SHORT>(v.i);
      return true;
    case VT_I4:
      out->lVal = v.i;
      return true;
    case VT_ERROR:
      out->scode = v.i;
      return true;
    case VT_BOOL:
      out->boolVal = static_cast<VARIANT_BOOL>(v.i);
      return true;
    case VT_R4:
      out->fltVal = v.r4;
      return true;
    case VT_R8:
      out->dblVal = v.r8;
      return true;
    case VT_BSTR:
      out->bstrVal = ToBstr(v);
      return true;
    default:
      return false;
  }
}

}  // namespace marshal
