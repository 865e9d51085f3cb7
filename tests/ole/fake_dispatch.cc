/*
 * Turns each Automation call into a record and a scripted answer. GetIDsOfNames maps names to ids
 * by their place in names_, and Invoke maps the id back to a name to find the Outcome that On
 * stored. A test sets outcomes first, runs the client code, then reads lookups and invokes. Each
 * call is recorded before its HRESULT is returned, so failing calls show up too.
 */
#include "tests/ole/fake_dispatch.h"

#include "platform/portable/ascii.h"

#include <algorithm>

std::string Narrow(const OLECHAR *wide) {
  if (!wide) return "(null)";
  std::string out;
  for (; *wide; wide++) out += (char)*wide;  // tests use ASCII names and texts
  return out;
}

BSTR Wide(const std::string &text) {
  std::basic_string<OLECHAR> wide(text.begin(), text.end());
  // Passing the length makes an empty text an allocated BSTR of length zero, distinct from the
  // null one that nullString stands for.
  return SysAllocStringLen(wide.data(), (UINT)wide.size());
}

Outcome &FakeDispatch::On(const std::string &member) {
  KnowName(member);
  // The reference stays good while other members are added, as a std::map doesn't move its
  // entries; forgetting this name ends it.
  return outcomes_[member];
}

void FakeDispatch::KnowName(const std::string &name) {
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

void FakeDispatch::Forget(const std::string &name) {
  // Later names move down a place, which changes their ids: with A, B, C at 100 to 102, forgetting
  // B gives C the id 101.
  names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
  outcomes_.erase(name);
}

DISPID FakeDispatch::IdOf(const std::string &name) const {
  // Member names are matched ignoring case, as Automation servers do.
  for (size_t i = 0; i < names_.size(); i++) {
    if (AsciiEqualNoCase(names_[i], name)) return (DISPID)(100 + i);
  }
  return DISPID_UNKNOWN;
}

std::vector<std::string> FakeDispatch::Invoked() const {
  std::vector<std::string> out;
  for (const InvokeRecord &r : invokes) out.push_back(r.member);
  return out;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  LookupRecord record;
  record.count = count;
  bool allKnown = true;
  for (UINT i = 0; i < count; i++) {
    record.names.push_back(Narrow(names[i]));
    ids[i] = IdOf(record.names.back());
    if (ids[i] == DISPID_UNKNOWN) allKnown = false;
  }
  lookups.push_back(record);
  if (count > 1 && multiLookupHrSet) return multiLookupHr;
  return allKnown ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT FakeDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params,
                             VARIANT *result, EXCEPINFO *excep, UINT *argErr) {
  InvokeRecord record;
  record.dispid = id;
  // An id of 99 becomes -1 and then the largest size_t, so ids below 100 fail the bound check just
  // like those past the end.
  size_t index = (size_t)(id - 100);
  record.member = index < names_.size() ? names_[index] : "?";
  record.flags = flags;
  record.cArgs = params->cArgs;
  record.cNamedArgs = params->cNamedArgs;
  for (UINT i = 0; i < params->cNamedArgs; i++)
    record.named.push_back(params->rgdispidNamedArgs[i]);
  // A name without an outcome gets a default one here: S_OK with an empty result.
  Outcome &outcome = outcomes_[record.member];
  for (UINT i = 0; i < params->cArgs; i++) {
    VARIANTARG &v = params->rgvarg[i];
    ArgRecord arg;
    arg.vt = v.vt;
    if (v.vt == VT_BSTR) arg.text = Narrow(v.bstrVal);
    if (v.vt == VT_I4) arg.i4 = v.lVal;
    if (v.vt == VT_BOOL) {
      arg.b = v.boolVal != 0;
      arg.rawBool = v.boolVal;
    }
    if (v.vt == VT_R8) arg.r8 = v.dblVal;
    if (v.vt == (VT_BYREF | VT_I4)) {
      // Recorded before the store, so the test sees the value the caller passed in.
      arg.i4 = *v.plVal;
      if (outcome.storeByRef) *v.plVal = outcome.storeByRef;
    }
    record.args.push_back(arg);
  }
  record.hasResultSlot = result != nullptr;
  if (result) record.resultVtOnEntry = result->vt;
  record.hasArgErr = argErr != nullptr;
  invokes.push_back(record);
  if (argErr) *argErr = outcome.argErr;
  if (outcome.hr == DISP_E_EXCEPTION && excep) {
    excep->wCode = outcome.wCode;
    excep->scode = outcome.scode;
    excep->bstrSource = outcome.hasSource ? Wide(outcome.source) : nullptr;
    excep->bstrDescription = Wide(outcome.description);
  }
  if (FAILED(outcome.hr) || !result) return outcome.hr;
  result->vt = outcome.vt;
  switch (outcome.vt) {
    case VT_BOOL:
      result->boolVal = outcome.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_R4:
      result->fltVal = outcome.r4;
      break;
    case VT_BSTR:
      result->bstrVal = outcome.nullString ? nullptr : Wide(outcome.text);
      break;
    case VT_DISPATCH:
      result->pdispVal = outcome.object;
      if (outcome.object) outcome.object->AddRef();
      break;
    default:
      break;
  }
  return outcome.hr;
}
