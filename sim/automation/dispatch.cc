#include "sim/automation/dispatch.h"

#include "platform/ascii.h"
#include "sim/automation/objects.h"

#include <climits>
#include <cmath>

namespace sim {

DispatchObject::DispatchObject(const MemberTable &table, Target target)
    : table_(table), target_(std::move(target)) {}

HRESULT DispatchObject::GetTypeInfoCount(UINT *pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

namespace {

// Coerces an argument to the type letter; false when it cannot be.
bool Coerce(const VARIANT &v, char type, Value *out) {
  switch (type) {
    case 'I':
      switch (v.vt) {
        case VT_I4:
          out->i = v.lVal;
          return true;
        case VT_INT:
          out->i = v.intVal;
          return true;
        case VT_I2:
          out->i = v.iVal;
          return true;
        case VT_UI1:
          out->i = v.bVal;
          return true;
        case VT_UI2:
          out->i = v.uiVal;
          return true;
        default:
          return false;
      }
    case 'B':
      switch (v.vt) {
        case VT_BOOL:
          out->b = v.boolVal != VARIANT_FALSE;
          return true;
        case VT_I4:
          out->b = v.lVal != 0;
          return true;
        case VT_I2:
          out->b = v.iVal != 0;
          return true;
        default:
          return false;
      }
    case 'S':
      if (v.vt != VT_BSTR) return false;
      out->s = v.bstrVal ? Narrow(v.bstrVal, SysStringLen(v.bstrVal)) : std::string();
      return true;
    case 'D':
      switch (v.vt) {
        case VT_R8:
          out->d = v.dblVal;
          return true;
        case VT_R4:
          out->d = v.fltVal;
          return true;
        case VT_I4:
          out->d = v.lVal;
          return true;
        case VT_I2:
          out->d = v.iVal;
          return true;
        default:
          return false;
      }
    case 'R':
      if (v.vt != (VT_BYREF | VT_I4) || !v.plVal) return false;
      out->ref = v.plVal;
      return true;
  }
  return false;
}

}  // namespace

DWORD TypeIdOf(IDispatch *obj) {
  auto *own = dynamic_cast<DispatchObject *>(obj);
  return own ? own->typeId() : 0;
}

const Member *DispatchObject::Find(DISPID id) const {
  for (size_t i = 0; i < table_.count; i++)
    if (table_.members[i].id == id) return &table_.members[i];
  return nullptr;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  const Member *m = nullptr;
  for (size_t i = 0; i < table_.count && !m; i++)
    if (AsciiEqualNoCase(names[0], table_.members[i].name)) m = &table_.members[i];
  HRESULT hr = S_OK;
  ids[0] = m ? m->id : DISPID_UNKNOWN;
  if (!m) hr = DISP_E_UNKNOWNNAME;
  for (UINT n = 1; n < count; n++) {
    ids[n] = DISPID_UNKNOWN;
    for (DISPID p = 0; m && m->params && m->params[p]; p++)
      if (AsciiEqualNoCase(names[n], m->params[p])) ids[n] = p + 1;
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS *params,
                               VARIANT *result, EXCEPINFO *excep, UINT *argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const Member *m = Find(id);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  auto badArg = [&](UINT index, HRESULT hr) {
    if (argErr) *argErr = index;
    return hr;
  };

  Invocation call;
  call.result = result;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (m->kind != MemberKind::kProperty || !m->putType) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return badArg(0, DISP_E_PARAMNOTFOUND);
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (!Coerce(params->rgvarg[0], m->putType, &call.put)) return badArg(0, DISP_E_TYPEMISMATCH);
    call.isPut = true;
  } else {
    WORD needed = m->kind == MemberKind::kMethod ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    if (!(flags & needed)) return DISP_E_MEMBERNOTFOUND;
    UINT named = params->cNamedArgs;
    for (UINT j = 0; j < named; j++) {
      DISPID p = params->rgdispidNamedArgs[j];
      bool known = false;
      for (DISPID k = 0; m->params && m->params[k]; k++) known = known || p == k + 1;
      if (!known) return badArg(j, DISP_E_PARAMNOTFOUND);
      if (params->rgvarg[j].vt != VT_BSTR) return badArg(j, DISP_E_TYPEMISMATCH);
      const VARIANT &v = params->rgvarg[j];
      call.named.push_back(
          {p, v.bstrVal ? Narrow(v.bstrVal, SysStringLen(v.bstrVal)) : std::string()});
    }
    UINT positional = params->cArgs - named;
    std::string types = m->args ? m->args : "";
    if (positional != types.size()) return DISP_E_BADPARAMCOUNT;
    call.args.resize(positional);
    for (UINT i = 0; i < positional; i++) {
      UINT index = params->cArgs - 1 - i;  // the first argument is the last element
      if (!Coerce(params->rgvarg[index], types[i], &call.args[i]))
        return badArg(index, DISP_E_TYPEMISMATCH);
    }
  }

  target_.sim->CatchUp();
  if (m->handler(target_, call)) return S_OK;
  target_.sim->Log("error to client: " + call.err);
  if (excep) {
    *excep = EXCEPINFO();
    excep->wCode = kErrorCode;
    excep->bstrSource = MakeBstr("QELMA");
    excep->bstrDescription = MakeBstr(call.err);
  }
  return DISP_E_EXCEPTION;
}

std::string Narrow(const OLECHAR *s, size_t len) {
  if (!s || len == 0 || len > INT_MAX / 4) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, s, (int)len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out((size_t)n, '\0');
  WideCharToMultiByte(CP_ACP, 0, s, (int)len, &out[0], n, nullptr, nullptr);
  return out;
}

BSTR MakeBstr(const std::string &s) {
  static const OLECHAR kEmpty[1] = {0};
  if (s.empty()) return SysAllocStringLen(kEmpty, 0);
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0);
  std::basic_string<OLECHAR> w(n > 0 ? (size_t)n : 0, 0);
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), &w[0], n);
  return SysAllocStringLen(w.data(), (UINT)w.size());
}

void SetBool(VARIANT *v, bool b) {
  if (!v) return;
  v->vt = VT_BOOL;
  v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetString(VARIANT *v, const std::string &s) {
  if (!v) return;
  v->vt = VT_BSTR;
  v->bstrVal = MakeBstr(s);
}

void SetFloat(VARIANT *v, float f) {
  if (!v) return;
  v->vt = VT_R4;
  v->fltVal = f;
}

void SetDispatch(VARIANT *v, IDispatch *d) {
  if (!v) {
    d->Release();
    return;
  }
  v->vt = VT_DISPATCH;
  v->pdispVal = d;
}

}  // namespace sim
