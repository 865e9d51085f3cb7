#include "sim/automation/dispatch.h"

#include "platform/portable/ascii.h"
#include "sim/automation/objects.h"
#include "sim/automation/recorder.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace sim {

DispatchObject::DispatchObject(const MemberTable &table, Target target)
    : table_(table), target_(std::move(target)) {}

namespace {

// While this is null, objects report no type information and GetTypeInfo refuses index 0 as well.
TypeInfoSource g_typeInfo = nullptr;

}  // namespace

void SetTypeInfoSource(TypeInfoSource source) { g_typeInfo = source; }

HRESULT DispatchObject::GetTypeInfoCount(UINT *pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  if (target_.sim->quit) return RPC_E_DISCONNECTED;
  *pctinfo = g_typeInfo && table_.iid ? 1 : 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT index, LCID, ITypeInfo **ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (target_.sim->quit) return RPC_E_DISCONNECTED;
  if (index != 0 || !g_typeInfo || !table_.iid) return DISP_E_BADINDEX;
  *ppTInfo = g_typeInfo(*table_.iid);
  return *ppTInfo ? S_OK : DISP_E_BADINDEX;
}

DWORD TypeIdOf(IDispatch *obj) {
  auto *own = dynamic_cast<DispatchObject *>(obj);
  return own ? own->typeId() : 0;
}

MemberTable BindMembers(const char *object, const Binding *bindings, size_t count, DWORD typeId,
                        const IID &iid) {
  const ObjectDescription *described = FindObjectDescription(object);
  size_t n = described ? described->count : 0;
  Member *members = new Member[n];  // kept for the program's life, as the tables that hold it
  for (size_t i = 0; i < n; i++) {
    const MemberDescription &d = described->members[i];
    Handler handler = nullptr;
    for (size_t b = 0; b < count; b++)
      if (strcmp(bindings[b].member, d.name) == 0) handler = bindings[b].handler;
    members[i] = {d.name, d.id, d.kind, d.args, d.putType, handler, d.options};
  }
  return {members, n, typeId, &iid, described ? described->object : object};
}

const Member *DispatchObject::Find(DISPID id) const {
  for (size_t i = 0; i < table_.count; i++)
    if (table_.members[i].id == id) return &table_.members[i];
  return nullptr;
}

// The first name is the member's, the others are names of its parameters. A parameter's id is its
// place in the list plus one, so PANEL, second in kTrainOptions, gets 2. Unknown names do not stop
// the loop: each gets DISPID_UNKNOWN, and the call as a whole returns DISP_E_UNKNOWNNAME.
HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (target_.sim->quit) return RPC_E_DISCONNECTED;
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
  if (target_.sim->quit) return RPC_E_DISCONNECTED;
  const Member *m = Find(id);
  if (!m || !m->handler) return DISP_E_MEMBERNOTFOUND;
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
  HRESULT hr = S_OK;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (m->kind != MemberKind::kProperty || !m->putType) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs == 0) return DISP_E_BADPARAMCOUNT;  // no value to put
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return badArg(0, DISP_E_PARAMNOTFOUND);
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if ((hr = CoerceArg(params->rgvarg[0], m->putType, &call.put)) != S_OK) return badArg(0, hr);
    call.isPut = true;
  } else {
    WORD accepted =
        m->kind == MemberKind::kMethod ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (!(flags & accepted)) return DISP_E_MEMBERNOTFOUND;
    UINT named = params->cNamedArgs;
    for (UINT j = 0; j < named; j++) {
      DISPID p = params->rgdispidNamedArgs[j];
      bool known = false;
      for (DISPID k = 0; m->params && m->params[k]; k++) known = known || p == k + 1;
      if (!known) return badArg(j, DISP_E_PARAMNOTFOUND);
      Value v;
      if ((hr = CoerceArg(params->rgvarg[j], 'S', &v)) != S_OK) return badArg(j, hr);
      call.named.push_back({p, v.s});
    }
    UINT positional = params->cArgs - named;
    std::string types = ArgTypes(*m);
    const char *bar = m->args ? strchr(m->args, '|') : nullptr;  // the optional ones follow it
    size_t required = bar ? (size_t)(bar - m->args) : types.size();
    if (positional > types.size()) return DISP_E_BADPARAMCOUNT;
    // A required one left off the end is a wrong count, as automation servers answer it; one
    // passed as VT_ERROR (left out in the middle) is a missing parameter, found below.
    if (positional < required) return DISP_E_BADPARAMCOUNT;
    call.args.resize(positional);
    call.given.assign(positional, true);
    for (UINT i = 0; i < positional; i++) {
      UINT index = params->cArgs - 1 - i;  // the first argument is the last element
      hr = CoerceArg(params->rgvarg[index], types[i], &call.args[i]);
      if (hr == DISP_E_PARAMNOTFOUND && i >= required) {
        call.given[i] = false;  // an optional one left out in the middle
        continue;
      }
      if (hr != S_OK) return badArg(index, hr);
    }
  }

  target_.sim->CatchUp();
  // Held for the call: a call may end the recording (StopRecording) or the simulation.
  std::shared_ptr<Recorder> recorder = target_.sim->recorder;
  bool recorded = recorder && recorder->Active() && Recorder::Records(*m, call);
  if (recorded) recorder->Before(*target_.sim);
  bool ok = m->handler(target_, call);
  if (recorded) recorder->After(*target_.sim, table_.object, target_.number, *m, call, ok);
  if (target_.client && (!ok || call.declined))
    target_.client->why = call.why.empty() ? call.err : call.why;
  if (ok) return S_OK;
  target_.sim->Log("error to client: " + call.err);
  if (excep) {
    *excep = EXCEPINFO();
    // wCode as ever (a client that shows the system's text for scode only when wCode is 0
    // keeps its output), scode the kind of refusal, which scripts read as the error number.
    excep->wCode = kErrorCode;
    excep->scode = call.code ? call.code : kRefused;
    excep->bstrSource = BstrFromUtf8("QELMA");
    excep->bstrDescription = BstrFromUtf8(call.err);
  }
  return DISP_E_EXCEPTION;
}

std::string Narrow(const OLECHAR *s, size_t len) {
  // The limit keeps the length well inside the int that WideCharToMultiByte takes; longer text
  // comes back empty.
  if (!s || len == 0 || len > INT_MAX / 4) return std::string();
  // The first call only measures, the second fills the buffer. With an explicit length, no
  // terminating zero is counted or written.
  int n = WideCharToMultiByte(CP_ACP, 0, s, (int)len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out((size_t)n, '\0');
  WideCharToMultiByte(CP_ACP, 0, s, (int)len, &out[0], n, nullptr, nullptr);
  return out;
}

// Reads the bytes in CP_ACP, the code page Narrow writes. The caller owns the returned BSTR. Empty
// text is handled apart because MultiByteToWideChar fails on a length of zero.
BSTR BstrFromUtf8(const std::string &s) {
  static const OLECHAR kEmpty[1] = {0};
  if (s.empty()) return SysAllocStringLen(kEmpty, 0);
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0);
  std::basic_string<OLECHAR> w(n > 0 ? (size_t)n : 0, 0);
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), &w[0], n);
  return SysAllocStringLen(w.data(), (UINT)w.size());
}

// A null v means the client wants no result. Like the other setters, this overwrites the VARIANT
// without clearing it, so it must not hold anything that needs releasing.
void SetBool(VARIANT *v, bool b) {
  if (!v) return;
  v->vt = VT_BOOL;
  v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetString(VARIANT *v, const std::string &s) {
  if (!v) return;
  v->vt = VT_BSTR;
  v->bstrVal = BstrFromUtf8(s);
}

void SetFloat(VARIANT *v, float f) {
  if (!v) return;
  v->vt = VT_R4;
  v->fltVal = f;
}

void SetLong(VARIANT *v, LONG n) {
  if (!v) return;
  v->vt = VT_I4;
  v->lVal = n;
}

// Drops the bar, so that a position in the result is the argument's position: "I|SSSS" gives
// "ISSSS".
std::string ArgTypes(const Member &m) {
  std::string types = m.args ? m.args : "";
  size_t bar = types.find('|');
  if (bar != std::string::npos) types.erase(bar, 1);
  return types;
}

HRESULT LookupError(const Simulator &sim) { return sim.Loaded() ? kNoElement : kNoLayout; }

// Takes over the caller's reference to d: it moves into the VARIANT without an AddRef, or is
// released when there is no VARIANT to hold it.
void SetDispatch(VARIANT *v, IDispatch *d) {
  if (!v) {
    d->Release();
    return;
  }
  v->vt = VT_DISPATCH;
  v->pdispVal = d;
}

}  // namespace sim
