// BSTR and VARIANT helpers of the automation layer.
#include "platform/win32.h"

#include <cstdlib>
#include <cstring>

const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A BSTR points just past a 32-bit byte count; the block is one malloc, so the header is found
// again from the string pointer when freeing.
static const size_t kHeader = sizeof(uint32_t);

BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui) {
  // The byte count must fit the 32-bit prefix.
  if (ui > (UINT32_MAX - kHeader - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  // With a two-byte OLECHAR, a string of 2 characters has 4 bytes of text, and its block takes 4 +
  // 4 + 2 = 10: prefix, text, terminator. The prefix counts only the text.
  size_t bytes = size_t(ui) * sizeof(OLECHAR);
  char *block = static_cast<char *>(malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  uint32_t len = uint32_t(bytes);
  memcpy(block, &len, kHeader);
  BSTR s = reinterpret_cast<BSTR>(block + kHeader);
  // A null strIn reserves room only: the characters stay unset for the caller to fill, and just
  // the terminator is written.
  if (strIn) memcpy(s, strIn, bytes);
  s[ui] = 0;
  return s;
}

// Measures up to the first zero character, so text with embedded zeros must go through
// SysAllocStringLen instead.
BSTR SysAllocString(const OLECHAR *psz) {
  if (!psz) return nullptr;
  UINT n = 0;
  while (psz[n]) n++;
  return SysAllocStringLen(psz, n);
}

void SysFreeString(BSTR bstrString) {
  if (!bstrString) return;
  free(reinterpret_cast<char *>(bstrString) - kHeader);
}

UINT SysStringLen(BSTR pbstr) {
  if (!pbstr) return 0;
  uint32_t len;
  // The length comes from the prefix, not from a scan, so embedded zeros count.
  memcpy(&len, reinterpret_cast<char *>(pbstr) - kHeader, kHeader);
  return len / sizeof(OLECHAR);
}

void VariantInit(VARIANTARG *pvarg) {
  memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG *pvarg) {
  if (!pvarg) return E_INVALIDARG;
  // A by-reference variant does not own what it points at.
  if (!(pvarg->vt & VT_BYREF)) {
    switch (pvarg->vt) {
      case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
      case VT_DISPATCH:
        if (pvarg->pdispVal) pvarg->pdispVal->Release();
        break;
      case VT_UNKNOWN:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
      default:
        break;
    }
  }
  // An emptied variant owns nothing, so clearing it twice does not free or release twice.
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // Works on a bitwise copy, so a failed string allocation returns with the destination untouched.
  VARIANT copy = *pvargSrc;
  if (!(copy.vt & VT_BYREF)) {
    switch (copy.vt) {
      case VT_BSTR:
        if (pvargSrc->bstrVal) {
          copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
          if (!copy.bstrVal) return E_OUTOFMEMORY;
        }
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        // Both interface types share this case: the copy holds the same pointer, and needs a
        // reference of its own because VariantClear will release one.
        if (copy.punkVal) copy.punkVal->AddRef();
        break;
      default:
        break;
    }
  }
  // The old value goes only after the new one is fully built, so releasing it cannot spoil the
  // copy.
  VariantClear(pvargDest);
  *pvargDest = copy;
  return S_OK;
}
