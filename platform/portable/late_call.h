// One late-bound call by member name on an automation object, made the same way for every
// caller (qelco's call core, the view's actions, qelma's commands to a running simulator):
// the name resolved, the arguments in automation order, and what the call ended with
// returned whole, so no state is left between calls. Each caller words its failure for its own
// audience.
#ifndef PLATFORM_PORTABLE_LATE_CALL_H
#define PLATFORM_PORTABLE_LATE_CALL_H

#include "platform/win32.h"

#include <utility>
#include <vector>

// How a call ended; it owns its answer and its exception, freed with it.
struct LateCall {
  HRESULT hr = S_OK;
  bool resolved = false;  // the member name was found
  DISPID id = DISPID_UNKNOWN;
  UINT argErr = 0;  // the argument at fault, as the object said
  VARIANT result;   // the answer
  EXCEPINFO excep;  // filled when hr is DISP_E_EXCEPTION

  LateCall();
  ~LateCall();
  LateCall(LateCall &&other) noexcept;
  LateCall(const LateCall &) = delete;
  LateCall &operator=(const LateCall &) = delete;
  LateCall &operator=(LateCall &&other) noexcept;

  bool Succeeded() const { return SUCCEEDED(hr); }
  bool Bool() const { return result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE; }

 private:
  void Free();
};

// A named argument: its id, as GetIDsOfNames gave it, and its value.
typedef std::pair<DISPID, VARIANT> NamedArg;

// Invokes member `id` with `args` in reading order (the first argument first; a put's one
// value) and the named ones after them; the caller keeps its VARIANTs (a by-reference cell is
// written through). Without `askArgErr` the object is given no slot for the argument at fault,
// as qelco's element fetch has always called.
LateCall CallById(IDispatch *obj, DISPID id, WORD flags, const std::vector<VARIANT> &args,
                  const std::vector<NamedArg> &named = {}, bool askArgErr = true);

// Resolves `member` (ASCII) by name, then calls it as CallById does; an unknown name ends
// the call unresolved with the lookup's failure.
LateCall CallByName(IDispatch *obj, const char *member, WORD flags,
                    const std::vector<VARIANT> &args = {}, const std::vector<NamedArg> &named = {});

#endif  // PLATFORM_PORTABLE_LATE_CALL_H
