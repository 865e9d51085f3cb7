/*
 * Makes late-bound calls on a simulator object: a wrapper builds its arguments as locals, SetArgs
 * points the shared g_callBlock at them, and CallMember resolves the name, invokes it and reports
 * a failure. The answer stays in g_callBlock.result, so a wrapper has to read it before any other
 * call goes out. Every HRESULT of a lookup or invoke also passes through NoteCallResult, except
 * that of a QUIT whose server is already gone, and this feeds the sticky LostServer flag. One
 * shared block means that calls can neither nest nor run on two threads.
 */
#include "ole/client/call_core.h"

#include "platform/portable/std_streams.h"

#include <cstdio>
#include <cstring>
#include <vector>

// putDispid is a stored field because DISPPARAMS takes a pointer to the named ids, so the constant
// needs an address that outlives each put.
CallBlock g_callBlock = {{}, {}, {}, DISPID_PROPERTYPUT, {}};

namespace {

const HRESULT kServerUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// Stores the pointers only; the arrays must stay alive until CallMember returns, and each call
// must set its own since the old ones are left behind.
void SetArgs(VARIANTARG *args, UINT count, DISPID *named, UINT namedCount) {
  g_callBlock.args.rgvarg = args;
  g_callBlock.args.rgdispidNamedArgs = named;
  g_callBlock.args.cArgs = count;
  g_callBlock.args.cNamedArgs = namedCount;
}

// Automation's true is VARIANT_TRUE, which is -1 with all bits set, so a plain 1 would not do.
VARIANTARG BoolArg(bool flag) {
  VARIANTARG v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// A result of another type counts as false, as does the VT_EMPTY that CallMember sets beforehand
// when the server returns nothing.
bool ResultBool() { return g_callBlock.result.vt == VT_BOOL && g_callBlock.result.boolVal != 0; }

// One string argument, passed positionally (method) or as the value of a property put.
bool CallWithBstr(IDispatch *disp, CallKind kind, const char *name, const char *text) {
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromAnsi(text);
  // Automation expects the new value of a property put as an argument named DISPID_PROPERTYPUT; a
  // method takes the same string without a name.
  if (kind == kPropertyPut)
    SetArgs(&arg, 1, &g_callBlock.putDispid, 1);
  else
    SetArgs(&arg, 1, nullptr, 0);
  bool ok = CallMember(disp, kind, name);
  // The caller keeps ownership of an argument string, so it is freed whether or not the call
  // worked.
  SysFreeString(arg.bstrVal);
  return ok;
}

bool PutOne(IDispatch *disp, const char *name, VARIANTARG *arg) {
  SetArgs(arg, 1, &g_callBlock.putDispid, 1);
  return CallMember(disp, kPropertyPut, name);
}

void ClearException() { std::memset(&g_callBlock.exception, 0, sizeof g_callBlock.exception); }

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

namespace {
bool lostServer = false;
}  // namespace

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
  // The wide name is freed before the result is judged, so both ways out are covered.
  NoteCallResult(hr);
  if (FAILED(hr)) {
    fprintf(ErrorStream(), "Lookup of Method \"%s\" failed: %s\n", name, ErrorText(hr));
    return false;
  }
  return true;
}

bool CallMember(IDispatch *disp, CallKind kind, const char *name) {
  DISPID dispid;
  if (!LookupMember(disp, name, &dispid)) return false;
  UINT argErr = 0;
  // Clears what an earlier call left, so that ReportServerException prints and frees only strings
  // of this call.
  ClearException();
  // Resets the type without releasing the old value: GetString has already cleared its string, and
  // GetItem's object now belongs to its caller, so releasing here would take that reference away.
  g_callBlock.result.vt = VT_EMPTY;
  HRESULT hr = disp->Invoke(dispid, IID_NULL, 0, kind, &g_callBlock.args, &g_callBlock.result,
                            &g_callBlock.exception, &argErr);
  // The server ends while it answers QUIT; that is the command succeeding.
  if (hr == kServerUnavailable && std::strcmp(name, "QUIT") == 0) return true;
  // Comes after the QUIT test so that an expected shutdown does not mark the server as lost.
  NoteCallResult(hr);
  if (hr == DISP_E_EXCEPTION) {
    ReportServerException();
    return false;
  }
  if (FAILED(hr)) {
    fprintf(ErrorStream(), "Call to Method \"%s\" failed (argno %d): %s \n", name, (int)argErr,
            ErrorText(hr));
    return false;
  }
  return true;
}

void ReportServerException() {
  EXCEPINFO &e = g_callBlock.exception;
  fprintf(ErrorStream(), "%s reported an error:\n   %s\n", NarrowText(e.bstrSource).c_str(),
          NarrowText(e.bstrDescription).c_str());
  // A zero wCode means that the server put its error in scode instead.
  if (e.wCode == 0) fprintf(ErrorStream(), "   %s\n", ErrorText(e.scode));
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  // The pointers are nulled after the free because the block outlives this call.
  e.bstrSource = nullptr;
  e.bstrDescription = nullptr;
}

// Writes the hexadecimal form first, which stands if the system has no text for the code;
// RPC_S_SERVER_UNAVAILABLE as an HRESULT gives "Error 0x800706BA". The buffer is shared, so use
// one ErrorText per print.
const char *ErrorText(HRESULT code) {
  char *buf = g_callBlock.errorText;
  snprintf(buf, sizeof g_callBlock.errorText, "Error 0x%lX\n", (unsigned long)(DWORD)code);
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)code, LANG_USER_DEFAULT, buf,
                 sizeof g_callBlock.errorText, nullptr);
  return buf;
}

bool CallNoArgs(IDispatch *disp, const char *name) {
  SetArgs(nullptr, 0, nullptr, 0);
  return CallMember(disp, kMethodOrGet, name);
}

// False means either that the call failed or that the server answered no; only the failure has
// been printed.
bool CallForBool(IDispatch *disp, const char *name) {
  SetArgs(nullptr, 0, nullptr, 0);
  return CallMember(disp, kMethodOrGet, name) && ResultBool();
}

bool GetBool(IDispatch *disp, const char *name) {
  SetArgs(nullptr, 0, nullptr, 0);
  return CallMember(disp, kPropertyGet, name) && ResultBool();
}

// True means that the call worked, even if the result was no string; `buf` is then empty. A `size`
// of 0 leaves `buf` untouched.
bool GetString(IDispatch *disp, const char *name, char *buf, int size) {
  if (size > 0) buf[0] = '\0';
  SetArgs(nullptr, 0, nullptr, 0);
  if (!CallMember(disp, kMethodOrGet, name)) return false;
  if (g_callBlock.result.vt == VT_BSTR && g_callBlock.result.bstrVal && size > 0) {
    std::string text = NarrowText(g_callBlock.result.bstrVal);
    // Leaves room for the terminator by cutting longer text: with size 8, a text of 10 bytes keeps
    // its first 7.
    size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  VariantClear(&g_callBlock.result);
  return true;
}

float GetFloat(IDispatch *disp, const char *name) {
  float value;
  GetFloat(disp, name, &value);
  return value;
}

bool GetFloat(IDispatch *disp, const char *name, float *value) {
  *value = 0.0f;
  SetArgs(nullptr, 0, nullptr, 0);
  if (!CallMember(disp, kMethodOrGet, name)) return false;
  // Only a VT_R4 result is taken; another type leaves 0.0 and still counts as success.
  if (g_callBlock.result.vt == VT_R4) *value = g_callBlock.result.fltVal;
  return true;
}

bool CallWithString(IDispatch *disp, const char *name, const char *text) {
  return CallWithBstr(disp, kMethod, name, text);
}

bool CallWithBool(IDispatch *disp, const char *name, bool flag) {
  VARIANTARG arg = BoolArg(flag);
  SetArgs(&arg, 1, nullptr, 0);
  return CallMember(disp, kMethod, name);
}

bool CallWithTwoBools(IDispatch *disp, const char *name, bool first, bool second) {
  // Automation order: the last argument comes first in the array.
  VARIANTARG args[2] = {BoolArg(second), BoolArg(first)};
  SetArgs(args, 2, nullptr, 0);
  return CallMember(disp, kMethod, name);
}

bool PutBool(IDispatch *disp, const char *name, bool flag) {
  VARIANTARG arg = BoolArg(flag);
  return PutOne(disp, name, &arg);
}

bool PutString(IDispatch *disp, const char *name, const char *text) {
  return CallWithBstr(disp, kPropertyPut, name, text);
}

bool PutDouble(IDispatch *disp, const char *name, double value) {
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_R8;
  arg.dblVal = value;
  return PutOne(disp, name, &arg);
}

IDispatch *GetItem(IDispatch *disp, const char *collection, int number) {
  // Emptied before the lookup, so an object from an earlier call cannot be mistaken for this
  // one's.
  g_callBlock.result.vt = VT_EMPTY;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = number;
  DISPID dispid;
  if (!LookupMember(disp, collection, &dispid)) return nullptr;
  SetArgs(&arg, 1, nullptr, 0);
  ClearException();
  HRESULT hr = disp->Invoke(dispid, IID_NULL, 0, kMethod, &g_callBlock.args, &g_callBlock.result,
                            &g_callBlock.exception, nullptr);
  NoteCallResult(hr);
  if (SUCCEEDED(hr)) {
    // The reference in the result passes to the caller, who must release it. A successful call
    // that brings no object gives null without a message.
    if (g_callBlock.result.vt == VT_DISPATCH && g_callBlock.result.pdispVal)
      return g_callBlock.result.pdispVal;
    return nullptr;
  }
  if (hr == DISP_E_EXCEPTION) {
    ReportServerException();
    return nullptr;
  }
  fprintf(ErrorStream(), "Call to retrieve %s %d failed: %s\n", collection, number, ErrorText(hr));
  return nullptr;
}
