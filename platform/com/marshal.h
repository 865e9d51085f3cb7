// Marshalling: VARIANTs to wire values and back, for both ends of the transport. The codec
// (codec.h) turns wire values into bytes; this is where BSTRs are made and freed. Objects are
// each end's own business (the proxy makes proxies, the stub keeps a table of ids).
#ifndef PLATFORM_COM_MARSHAL_H
#define PLATFORM_COM_MARSHAL_H

#include "platform/com/codec.h"

namespace marshal {

// The wire value of a plain VARIANT (VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_ERROR, VT_BOOL, VT_R4,
// VT_R8, VT_BSTR) or of a by-reference VT_I4, VT_BOOL or VT_BSTR (the referent's value, the
// VT_BYREF type kept). DISP_E_BADVARTYPE for any other type, E_INVALIDARG for a null reference.
HRESULT ToWire(const VARIANT &v, wire::Value *out);

// A string, null or not, as a VT_BSTR wire value.
void PutString(BSTR s, wire::Value *out);

// A wire string as a new BSTR the receiver owns (NULL for a null string).
BSTR ToBstr(const wire::Value &v);

// Stores a value of a plain type in `out`, vt included. Objects and references are the
// caller's; for those it sets only vt and returns false.
bool ToPlainVariant(const wire::Value &v, VARIANT *out);

}  // namespace marshal

#endif  // PLATFORM_COM_MARSHAL_H
