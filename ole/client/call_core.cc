#include "ole/client/call_core.h"

#include "platform/portable/std_streams.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const HRESULT kServerUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

VARIANT BoolArg(bool flag) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// One string argument, passed positionally (method) or as the value of a property put.
CallResult CallWithBstr(IDispatch *disp, CallKind kind, const char *name, const char *text) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromAnsi(text);
  CallResult r = CallMember(disp, kind, name, {arg});
  SysFreeString(arg.bstrVal);
  return r;
}

bool lostServer = false;

}  // namespace

std::string NarrowText(const OLECHAR *wide) {
  if (!wide) return "(null)";
  // The length -1 makes the count include the terminator: "abc" needs 4 bytes in a single-byte
  // code page. The second call can then fill the buffer exactly.
  int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "";
  std::vector<char> buf(size);
  WideCharToMultiByte(CP_ACP, 0, wide, -1, buf.data(), size, nullptr, nullptr);
  return std::string(buf.data());
}

BSTR BstrFromAnsi(const char *text) {
  int size = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  // A failed conversion still yields an allocated empty BSTR, so callers can pass and free the
  // result in the usual way.
  if (size <= 0) return SysAllocStringLen(nullptr, 0);
  std::vector<OLECHAR> wide(size);
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide.data(), size);
  return SysAllocString(wide.data());
}

bool LostServer() { return lostServer; }
void ClearLostServer() { lostServer = false; }

// Only ever sets the flag: a later success does not hide an earlier loss, and ClearLostServer is
// the one way back.
void NoteCallResult(HRESULT hr) {
  if (hr == kServerUnavailable || hr == RPC_E_TIMEOUT || hr == RPC_E_DISCONNECTED ||
      hr == RPC_E_INVALID_DATA)
    lostServer = true;
}

bool LookupMember(IDispatch *disp, const char *name, DISPID *dispid) {
  BSTR wide = BstrFromAnsi(name);
  LPOLESTR names[1] = {wide};
  *dispid = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, 0, dispid);
  SysFreeString(wide);
  NoteCallResult(hr);
  if (FAILED(hr)) {
    fprintf(ErrorStream(), "Lookup of Method \"%s\" failed: %s\n", name, ErrorText(hr).c_str());
    return false;
  }
  return true;
}

CallResult CallMember(IDispatch *disp, CallKind kind, const char *name,
                      const std::vector<VARIANT> &args, const std::vector<NamedArg> &named) {
  CallResult r;
  DISPID dispid;
  if (!LookupMember(disp, name, &dispid)) return r;
  r.call = CallById(disp, dispid, kind, args, named);
  HRESULT hr = r.call.hr;
  // The server ends while it answers QUIT; that is the command succeeding.
  if (hr == kServerUnavailable && std::strcmp(name, "QUIT") == 0) {
    r.ok = true;
    return r;
  }
  NoteCallResult(hr);
  if (hr == DISP_E_EXCEPTION) {
    ReportServerException(r.call.excep);
    return r;
  }
  if (FAILED(hr)) {
    fprintf(ErrorStream(), "Call to Method \"%s\" failed (argno %d): %s \n", name,
            (int)r.call.argErr, ErrorText(hr).c_str());
    return r;
  }
  r.ok = true;
  return r;
}

void ReportServerException(const EXCEPINFO &e) {
  fprintf(ErrorStream(), "%s reported an error:\n   %s\n", NarrowText(e.bstrSource).c_str(),
          NarrowText(e.bstrDescription).c_str());
  if (e.wCode == 0) fprintf(ErrorStream(), "   %s\n", ErrorText(e.scode).c_str());
}

std::string ErrorText(HRESULT code) {
  char buf[144];
  snprintf(buf, sizeof buf, "Error 0x%lX\n", (unsigned long)(DWORD)code);
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)code, LANG_USER_DEFAULT, buf,
                 sizeof buf, nullptr);
  return buf;
}

bool CallNoArgs(IDispatch *disp, const char *name) {
  return CallMember(disp, kMethodOrGet, name).ok;
}

bool CallForBool(IDispatch *disp, const char *name) {
  return CallMember(disp, kMethodOrGet, name).Bool();
}

bool GetBool(IDispatch *disp, const char *name) {
  return CallMember(disp, kPropertyGet, name).Bool();
}

bool GetString(IDispatch *disp, const char *name, char *buf, int size) {
  if (size > 0) buf[0] = '\0';
  CallResult r = CallMember(disp, kMethodOrGet, name);
  if (!r) return false;
  const VARIANT &v = r.call.result;
  if (v.vt == VT_BSTR && v.bstrVal && size > 0) {
    std::string text = NarrowText(v.bstrVal);
    size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return true;
}

float GetFloat(IDispatch *disp, const char *name) {
  float value;
  GetFloat(disp, name, &value);
  return value;
}

bool GetFloat(IDispatch *disp, const char *name, float *value) {
  *value = 0.0f;
  CallResult r = CallMember(disp, kMethodOrGet, name);
  if (!r) return false;
  if (r.call.result.vt == VT_R4) *value = r.call.result.fltVal;
  return true;
}

bool CallWithString(IDispatch *disp, const char *name, const char *text) {
  return CallWithBstr(disp, kMethod, name, text).ok;
}

bool CallWithBool(IDispatch *disp, const char *name, bool flag) {
  return CallMember(disp, kMethod, name, {BoolArg(flag)}).ok;
}

bool CallWithTwoBools(IDispatch *disp, const char *name, bool first, bool second) {
  return CallMember(disp, kMethod, name, {BoolArg(first), BoolArg(second)}).ok;
}

bool PutBool(IDispatch *disp, const char *name, bool flag) {
  return CallMember(disp, kPropertyPut, name, {BoolArg(flag)}).ok;
}

bool PutString(IDispatch *disp, const char *name, const char *text) {
  return CallWithBstr(disp, kPropertyPut, name, text).ok;
}

bool PutDouble(IDispatch *disp, const char *name, double value) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_R8;
  arg.dblVal = value;
  return CallMember(disp, kPropertyPut, name, {arg}).ok;
}

IDispatch *GetItem(IDispatch *disp, const char *collection, int number) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = number;
  DISPID dispid;
  if (!LookupMember(disp, collection, &dispid)) return nullptr;
  LateCall call = CallById(disp, dispid, kMethod, {arg}, {}, false);
  NoteCallResult(call.hr);
  if (SUCCEEDED(call.hr)) {
    if (call.result.vt != VT_DISPATCH || !call.result.pdispVal) return nullptr;
    IDispatch *item = call.result.pdispVal;
    VariantInit(&call.result);  // the caller owns it now
    return item;
  }
  if (call.hr == DISP_E_EXCEPTION) {
    ReportServerException(call.excep);
    return nullptr;
  }
  fprintf(ErrorStream(), "Call to retrieve %s %d failed: %s\n", collection, number,
          ErrorText(call.hr).c_str());
  return nullptr;
}
