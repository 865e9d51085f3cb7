// The late-bound call core: every call on the simulator resolves its member by name
// (platform/portable/late_call.h), returns what it ended with and reports its own failure on
// standard error.
#ifndef OLE_CLIENT_CALL_CORE_H
#define OLE_CLIENT_CALL_CORE_H

#include "platform/portable/late_call.h"
#include "platform/win32.h"

#include <string>
#include <vector>

// The Invoke flags of each call kind.
enum CallKind : WORD {
  kMethod = DISPATCH_METHOD,
  kPropertyGet = DISPATCH_PROPERTYGET,
  kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET,
  kPropertyPut = DISPATCH_PROPERTYPUT,
};

// Narrow text (ANSI code page) of a wide string; "(null)" for a missing one.
std::string NarrowText(const OLECHAR *wide);
// A new BSTR holding `text` converted from the ANSI code page; the caller frees it.
BSTR BstrFromAnsi(const char *text);

// Whether a call since the last ClearLostServer failed because its connection to the server
// is gone (unavailable, timed out, disconnected): every later call on it fails the same way,
// so the shell connects again before its next command.
bool LostServer();
void ClearLostServer();
// Notes the result of a call made outside the call core, for LostServer.
void NoteCallResult(HRESULT hr);

bool LookupMember(IDispatch *disp, const char *name, DISPID *dispid);

// What a call through the core ended with: ok when it succeeded (a QUIT the server ends while
// answering counts), the answer in call.result.
struct CallResult {
  bool ok = false;
  LateCall call;
  explicit operator bool() const { return ok; }
  bool Bool() const { return ok && call.Bool(); }
};

// Invokes `name` with `args` in reading order and the named ones after them; a failure is
// reported on standard error.
CallResult CallMember(IDispatch *disp, CallKind kind, const char *name,
                      const std::vector<VARIANT> &args = {},
                      const std::vector<NamedArg> &named = {});
// Reports a call's exception: its source and description, and the system's text for its
// scode when wCode is 0.
void ReportServerException(const EXCEPINFO &e);
// The system's text for a code, or "Error 0x...\n".
std::string ErrorText(HRESULT code);

bool CallNoArgs(IDispatch *disp, const char *name);
bool CallForBool(IDispatch *disp, const char *name);
bool GetBool(IDispatch *disp, const char *name);
bool GetString(IDispatch *disp, const char *name, char *buf, int size);
float GetFloat(IDispatch *disp, const char *name);
// The same read with its success flag; `value` is 0.0 when it fails.
bool GetFloat(IDispatch *disp, const char *name, float *value);
bool CallWithString(IDispatch *disp, const char *name, const char *text);
bool CallWithBool(IDispatch *disp, const char *name, bool flag);
bool CallWithTwoBools(IDispatch *disp, const char *name, bool first, bool second);
bool PutBool(IDispatch *disp, const char *name, bool flag);
bool PutString(IDispatch *disp, const char *name, const char *text);
bool PutDouble(IDispatch *disp, const char *name, double value);
// The element `number` of `collection`, owned by the caller; null on failure.
IDispatch *GetItem(IDispatch *disp, const char *collection, int number);

#endif  // OLE_CLIENT_CALL_CORE_H
