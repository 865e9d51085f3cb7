// The automation objects called in-process through IDispatch, as a client would call them:
// argument builders, one call with its reply, and a fixture holding the application object.
#ifndef TESTS_SIM_AUTOMATION_FIXTURE_H
#define TESTS_SIM_AUTOMATION_FIXTURE_H

#include "sim/automation/dispatch.h"
#include "sim/automation/objects.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace simtest {

// Builds VARIANT arguments, makes one IDispatch call by member name and keeps what came back.
// Strings made by the builders pass to Call, which frees them after Invoke, while the Reply it
// fills owns the result until destroyed. The Automation fixture gives each test its own simulator
// and application object, and fetches elements through the same Call.
inline VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
inline VARIANT Bool(bool b) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
inline VARIANT R8(double d) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_R8;
  x.dblVal = d;
  return x;
}
inline VARIANT Str(const std::string &s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = sim::BstrFromUtf8(s);
  return x;
}

inline VARIANT Null() {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_NULL;
  return x;
}
// An argument left out in its place, as VBScript passes `f(a, , b)`.
inline VARIANT Omitted() {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_ERROR;
  x.scode = DISP_E_PARAMNOTFOUND;
  return x;
}
// A by-reference VARIANT, as VBScript passes a variable.
inline VARIANT RefVar(VARIANT *cell) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BYREF | VT_VARIANT;
  x.pvarVal = cell;
  return x;
}

struct Reply {
  HRESULT hr = E_FAIL;
  VARIANT result;
  // A marker value: if it is still there after the call, Invoke named no argument at fault.
  UINT argErr = 12345;
  std::string source, description;
  WORD wCode = 0;
  SCODE scode = 0;
  Reply() { VariantInit(&result); }
  ~Reply() { VariantClear(&result); }
  std::string Text() const {
    return result.vt == VT_BSTR ? sim::Narrow(result.bstrVal, SysStringLen(result.bstrVal)) : "";
  }
  bool Bool() const { return result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE; }
};

inline DISPID Id(IDispatch *obj, const char *name) {
  // Widens byte by byte, so member names must be ASCII.
  std::u16string w(name, name + strlen(name));
  LPOLESTR names[1] = {&w[0]};
  DISPID id = 0;
  obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

// Args in DISPPARAMS order (last argument first); the first `named` ones are named.
inline void Call(Reply *r, IDispatch *obj, const char *name, WORD flags,
                 std::vector<VARIANT> args = {}, std::vector<DISPID> named = {}) {
  DISPPARAMS p = {args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                  (UINT)args.size(), (UINT)named.size()};
  // Zeroed so that a call that reports no exception reads back as empty strings and zero codes.
  EXCEPINFO e = {};
  r->hr = obj->Invoke(Id(obj, name), IID_NULL, 0, flags, &p, &r->result, &e, &r->argErr);
  r->source = e.bstrSource ? sim::Narrow(e.bstrSource, SysStringLen(e.bstrSource)) : "";
  r->description =
      e.bstrDescription ? sim::Narrow(e.bstrDescription, SysStringLen(e.bstrDescription)) : "";
  r->wCode = e.wCode;
  r->scode = e.scode;
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  // Only strings are freed. By-reference arguments stay untouched, since they point at the test's
  // own variables.
  for (VARIANT &v : args)
    if (v.vt == VT_BSTR) VariantClear(&v);
}

constexpr WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

class Automation : public ::testing::Test {
 protected:
  Automation() : app(sim::NewApplication(t.s)) {}
  ~Automation() override { app->Release(); }
  // The element of a collection, or null.
  IDispatch *Item(const char *collection, LONG n) {
    Reply r;
    Call(&r, app, collection, DISPATCH_METHOD, {I4(n)});
    if (r.hr != S_OK || r.result.vt != VT_DISPATCH) return nullptr;
    IDispatch *d = r.result.pdispVal;
    // The Reply gives up its reference when it goes out of scope, so the caller gets one of its
    // own and must release it.
    d->AddRef();
    return d;
  }
  // Must stand before app, whose initialiser uses t.s.
  simtest::Sim t;
  IDispatch *app;
};

}  // namespace simtest

#endif
