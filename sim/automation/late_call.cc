/*
 * Resolves a member name to its id, invokes it, and turns the answer or the raised exception into
 * a CallOutcome.
 */
#include "sim/automation/late_call.h"

#include "sim/automation/dispatch.h"

#include <cstring>

namespace sim {

CallOutcome CallByName(IDispatch *obj, const char *member, WORD flags,
                       const std::vector<VARIANT> &args, VARIANT *result) {
  CallOutcome out;
  // Widened char by char, so the name must be ASCII.
  std::basic_string<OLECHAR> name(member, member + strlen(member));
  LPOLESTR names[] = {&name[0]};
  DISPID id = 0;
  out.hr = obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(out.hr)) return out;
  out.resolved = true;
  // Positional arguments go last first.
  std::vector<VARIANT> rev(args.rbegin(), args.rend());
  bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  // A put must name its value DISPID_PROPERTYPUT, as IDispatch requires.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {rev.empty() ? nullptr : rev.data(), put ? &named : nullptr, (UINT)rev.size(),
                       put ? 1u : 0u};
  EXCEPINFO excep;
  memset(&excep, 0, sizeof excep);
  UINT argErr = 0;
  out.hr = obj->Invoke(id, IID_NULL, 0, flags, &params, result, &excep, &argErr);
  if (out.hr == DISP_E_EXCEPTION && excep.bstrDescription) {
    out.described = true;
    out.description = Narrow(excep.bstrDescription, SysStringLen(excep.bstrDescription));
  }
  // These strings belong to the caller of Invoke; SysFreeString ignores those still null from the
  // memset.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return out;
}

}  // namespace sim
