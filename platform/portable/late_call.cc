#include "platform/portable/late_call.h"

#include <cstring>
#include <string>

LateCall::LateCall() {
  VariantInit(&result);
  memset(&excep, 0, sizeof excep);
}

LateCall::~LateCall() { Free(); }

void LateCall::Free() {
  VariantClear(&result);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  memset(&excep, 0, sizeof excep);
}

LateCall::LateCall(LateCall &&other) noexcept
    : hr(other.hr),
      resolved(other.resolved),
      id(other.id),
      argErr(other.argErr),
      result(other.result),
      excep(other.excep) {
  VariantInit(&other.result);
  memset(&other.excep, 0, sizeof other.excep);
}

LateCall &LateCall::operator=(LateCall &&other) noexcept {
  if (this == &other) return *this;
  Free();
  hr = other.hr;
  resolved = other.resolved;
  id = other.id;
  argErr = other.argErr;
  result = other.result;
  excep = other.excep;
  VariantInit(&other.result);
  memset(&other.excep, 0, sizeof other.excep);
  return *this;
}

LateCall CallById(IDispatch *obj, DISPID id, WORD flags, const std::vector<VARIANT> &args,
                  const std::vector<NamedArg> &named, bool askArgErr) {
  LateCall call;
  call.resolved = true;
  call.id = id;
  // Automation order: the named arguments first, then the positional ones last first. A put's
  // value is named DISPID_PROPERTYPUT.
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  std::vector<VARIANT> all;
  std::vector<DISPID> ids;
  for (const NamedArg &n : named) {
    all.push_back(n.second);
    ids.push_back(n.first);
  }
  all.insert(all.end(), args.rbegin(), args.rend());
  if (put && named.empty() && args.size() == 1) ids.push_back(DISPID_PROPERTYPUT);
  DISPPARAMS params = {all.empty() ? nullptr : all.data(), ids.empty() ? nullptr : ids.data(),
                       (UINT)all.size(), (UINT)ids.size()};
  call.hr = obj->Invoke(id, IID_NULL, 0, flags, &params, &call.result, &call.excep,
                        askArgErr ? &call.argErr : nullptr);
  return call;
}

LateCall CallByName(IDispatch *obj, const char *member, WORD flags,
                    const std::vector<VARIANT> &args, const std::vector<NamedArg> &named) {
  std::basic_string<OLECHAR> name(member, member + strlen(member));
  LPOLESTR names[] = {&name[0]};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) {
    LateCall call;
    call.hr = hr;
    return call;
  }
  return CallById(obj, id, flags, args, named);
}
