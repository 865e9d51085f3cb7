// The late-bound call core: every call on the simulator resolves its member by name, passes its
// arguments through the one shared CallBlock and reports its own failure on standard error.
#ifndef OLE_CLIENT_CALL_CORE_H
#define OLE_CLIENT_CALL_CORE_H

#include "platform/win32.h"

#include <string>

// The one record shared by all calls; calls are strictly one at a time, and a result is read
// before the next call starts.
struct CallBlock {
  DISPPARAMS args;
  VARIANT result;
  EXCEPINFO exception;
  DISPID putDispid;  // DISPID_PROPERTYPUT: the named-argument id of every property put
  char errorText[144];
};
extern CallBlock g_callBlock;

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
// Invokes `name` with the argument list in g_callBlock.args.
bool CallMember(IDispatch *disp, CallKind kind, const char *name);
void ReportServerException();
// The system's text for a code, or "Error 0x...\n"; valid until the next call.
const char *ErrorText(HRESULT code);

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
