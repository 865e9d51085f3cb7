// A recording IDispatch: it answers from a script of member outcomes and records every
// GetIDsOfNames and Invoke, so a test sees the exact shape of each call.
#ifndef TESTS_OLE_FAKE_DISPATCH_H
#define TESTS_OLE_FAKE_DISPATCH_H

#include "platform/win32.h"

#include <map>
#include <string>
#include <vector>

// What a member does when invoked.
struct Outcome {
  HRESULT hr = S_OK;
  VARTYPE vt = VT_EMPTY;  // result type placed in the result slot (on success only)
  bool boolVal = false;
  float r4 = 0.0f;
  std::string text;             // VT_BSTR result
  bool nullString = false;      // VT_BSTR result without a string
  IDispatch *object = nullptr;  // VT_DISPATCH result (AddRef'd for the caller)
  UINT argErr = 0;              // written to the argument-error index
  // DISP_E_EXCEPTION record.
  bool hasSource = true;
  std::string source = "QELMA";
  std::string description;
  WORD wCode = 0;
  SCODE scode = 0;
  LONG storeByRef = 0;  // written into a VT_BYREF|VT_I4 argument when nonzero
};

struct ArgRecord {
  VARTYPE vt = VT_EMPTY;
  std::string text;  // VT_BSTR, "(null)" for none
  LONG i4 = 0;
  bool b = false;
  VARIANT_BOOL rawBool = 0;
  double r8 = 0.0;
};

struct LookupRecord {
  std::vector<std::string> names;
  UINT count = 0;
};

struct InvokeRecord {
  std::string member;  // name whose id was invoked
  DISPID dispid = 0;
  WORD flags = 0;
  UINT cArgs = 0;
  UINT cNamedArgs = 0;
  std::vector<DISPID> named;
  std::vector<ArgRecord> args;  // in array order (Automation order)
  VARTYPE resultVtOnEntry = VT_EMPTY;
  bool hasResultSlot = false;
  bool hasArgErr = false;
};

class FakeDispatch : public IDispatch {
 public:
  FakeDispatch() = default;
  ~FakeDispatch() = default;

  // Declares a member; unknown names fail the lookup with DISP_E_UNKNOWNNAME.
  Outcome &On(const std::string &member);
  // Names known to GetIDsOfNames without being invokable outcomes (CREATETRAIN options).
  void KnowName(const std::string &name);
  void Forget(const std::string &name);
  // Overall result of a GetIDsOfNames with several names; S_OK unless set.
  HRESULT multiLookupHr = S_OK;
  bool multiLookupHrSet = false;

  std::vector<LookupRecord> lookups;
  std::vector<InvokeRecord> invokes;
  int addRefs = 0;
  int releases = 0;

  // Members invoked, in order.
  std::vector<std::string> Invoked() const;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++addRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return ++releases; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid,
                                          DISPID *ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep,
                                   UINT *argErr) override;

 private:
  DISPID IdOf(const std::string &name) const;
  std::map<std::string, Outcome> outcomes_;
  std::vector<std::string> names_;  // id = 100 + index
};

std::string Narrow(const OLECHAR *wide);
BSTR Wide(const std::string &text);

#endif  // TESTS_OLE_FAKE_DISPATCH_H
