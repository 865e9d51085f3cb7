// Members, by name (case ignored):
//   Add(a, b)        method, two VT_I4, answers VT_I4 a + b
//   Empty, Int, Float, Double, Bool, Text, Null
//                    answer VT_EMPTY, VT_I4 42, VT_R4 1.5, VT_R8 2.25, VT_BOOL true,
//                    VT_BSTR "h\u00e9llo", VT_BSTR null
//   Child            answers VT_DISPATCH, a new test object
//   Value            property: get answers the stored VARIANT, put (named DISPID_PROPERTYPUT)
//                    stores one
//   Echo(v)          answers a copy of v
//   Increment(&l), Flip(&b), Append(&s)
//                    by reference: adds 1, negates, appends "!"
//   Describe(...)    answers "args=N named=a,b vts=x,y" for what arrived
//   Fail, Deferred   raise an exception (filled at once / through pfnDeferredFillIn)
//   Picky(a, b, c)   DISP_E_TYPEMISMATCH with argument error 1 unless b is VT_I4
//   Live, Pid        answer the live test objects and the process id
//   Date             answers a VT_DATE (a type the transport does not carry)
//   Exit, Crash      end the process in the middle of the call (_exit / SIGKILL)
//   Quit             stops the server loop after answering
//   Fill(n)          answers a VT_BSTR of n letters x: a reply of a chosen size
#include "tests/transport/test_object.h"

#include "platform/portable/ascii.h"
#include "platform/portable/ref_counted.h"
#include "platform/server.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace transport_test {

// Supplies a COM automation object and its class factory for the transport tests, with members
// that each provoke one behaviour a call can show across a connection. A caller resolves names
// through GetIDsOfNames, which searches kMembers, and passes the resulting id to Invoke, where a
// single switch does the work. Results, by-reference writes and exception strings are handed over
// to the caller, who frees them. The one state shared between objects is g_liveObjects, raised by
// construction and lowered by destruction, so tests can tell whether a closed connection let its
// objects go.
const CLSID kTestClsid = {
    0x5F1C2B7A, 0x3D4E, 0x4A61, {0x9B, 0x20, 0x7C, 0x11, 0xE4, 0x52, 0xA0, 0x3D}};
// Atomic because a stub may create and release objects on its own thread while the test thread
// reads the count.
std::atomic<int> g_liveObjects{0};

namespace {

enum Member {
  kAdd = 1,
  kEmpty,
  kInt,
  kFloat,
  kDouble,
  kBool,
  kText,
  kNull,
  kChild,
  kValue,
  kEcho,
  kIncrement,
  kFlip,
  kAppend,
  kDescribe,
  kFail,
  kDeferred,
  kPicky,
  kLive,
  kPid,
  kDate,
  kExit,
  kCrash,
  kQuit,
  kFill
};

const struct {
  const char *name;
  Member id;
} kMembers[] = {
    {"Add", kAdd},     {"Empty", kEmpty},       {"Int", kInt},
    {"Float", kFloat}, {"Double", kDouble},     {"Bool", kBool},
    {"Text", kText},   {"Null", kNull},         {"Child", kChild},
    {"Value", kValue}, {"Echo", kEcho},         {"Increment", kIncrement},
    {"Flip", kFlip},   {"Append", kAppend},     {"Describe", kDescribe},
    {"Fail", kFail},   {"Deferred", kDeferred}, {"Picky", kPicky},
    {"Live", kLive},   {"Pid", kPid},           {"Date", kDate},
    {"Exit", kExit},   {"Crash", kCrash},       {"Quit", kQuit},
    {"Fill", kFill},
};

BSTR Bstr(const std::u16string &s) {
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// A plain copy; BSTRs duplicated (enough for the types the transport carries).
void CopyVariant(const VARIANT &from, VARIANT *to) {
  *to = from;
  // The assignment above copied only the pointer; without a duplicate, clearing both variants
  // would free the same string twice. A null BSTR stays null.
  if (from.vt == VT_BSTR && from.bstrVal)
    to->bstrVal = SysAllocStringLen(from.bstrVal, SysStringLen(from.bstrVal));
  // The copy needs a reference of its own, because VariantClear on either variant releases one.
  if (from.vt == VT_DISPATCH && from.pdispVal) from.pdispVal->AddRef();
}

// Runs only when the receiver of Deferred's exception calls it. It clears its own pointer so that
// the filled-in record no longer asks to be completed.
HRESULT STDMETHODCALLTYPE FillLater(EXCEPINFO *e) {
  e->bstrSource = Bstr(u"Deferred");
  e->bstrDescription = Bstr(u"filled in later");
  e->scode = DISP_E_OVERFLOW;
  e->pfnDeferredFillIn = nullptr;
  return S_OK;
}

class TestObject final : public RefCounted<IDispatch> {
 public:
  TestObject() {
    VariantInit(&value_);
    g_liveObjects++;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(riid, IID_IDispatch, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }

  // Each name is looked up on its own, and an unknown one does not end the loop: "int" and "Nope"
  // give 3 and DISPID_UNKNOWN, with DISP_E_UNKNOWNNAME for the whole call.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID,
                                          DISPID *ids) override {
    HRESULT hr = S_OK;
    for (UINT k = 0; k < count; k++) {
      ids[k] = DISPID_UNKNOWN;
      for (const auto &m : kMembers)
        if (AsciiEqualNoCase(names[k], m.name)) ids[k] = m.id;
      if (ids[k] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *p,
                                   VARIANT *result, EXCEPINFO *excep, UINT *argErr) override {
    VARIANT scratch;
    if (!result) result = &scratch;
    VariantInit(result);
    VARIANT *args = p->rgvarg;
    UINT n = p->cArgs;
    switch (id) {
      case kAdd:
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        result->vt = VT_I4;
        result->lVal = args[0].lVal + args[1].lVal;
        break;
      case kEmpty:
        break;
      case kInt:
        result->vt = VT_I4;
        result->lVal = 42;
        break;
      case kFloat:
        result->vt = VT_R4;
        result->fltVal = 1.5f;
        break;
      case kDouble:
        result->vt = VT_R8;
        result->dblVal = 2.25;
        break;
      case kBool:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        break;
      case kText:
        result->vt = VT_BSTR;
        result->bstrVal = Bstr(u"h\u00e9llo");
        break;
      case kNull:
        result->vt = VT_BSTR;
        result->bstrVal = nullptr;
        break;
      case kChild:
        result->vt = VT_DISPATCH;
        result->pdispVal = new TestObject();
        break;
      case kValue:
        if (flags & DISPATCH_PROPERTYPUT) {
          if (n != 1 || p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
          VariantClear(&value_);
          CopyVariant(args[0], &value_);
        } else {
          CopyVariant(value_, result);
        }
        break;
      case kEcho:
        if (n != 1) return DISP_E_BADPARAMCOUNT;
        CopyVariant(args[0], result);
        break;
      case kIncrement:
        if (n != 1 || args[0].vt != (VT_BYREF | VT_I4)) return DISP_E_TYPEMISMATCH;
        *args[0].plVal += 1;
        break;
      case kFlip:
        if (n != 1 || args[0].vt != (VT_BYREF | VT_BOOL)) return DISP_E_TYPEMISMATCH;
        *args[0].pboolVal = *args[0].pboolVal ? VARIANT_FALSE : VARIANT_TRUE;
        break;
      case kAppend: {
        if (n != 1 || args[0].vt != (VT_BYREF | VT_BSTR)) return DISP_E_TYPEMISMATCH;
        std::u16string s;
        if (*args[0].pbstrVal) s.assign(*args[0].pbstrVal, SysStringLen(*args[0].pbstrVal));
        SysFreeString(*args[0].pbstrVal);
        *args[0].pbstrVal = Bstr(s + u"!");
        break;
      }
      case kDescribe: {
        std::string d = "args=" + std::to_string(n) + " named=";
        for (UINT k = 0; k < p->cNamedArgs; k++)
          d += (k ? "," : "") + std::to_string(p->rgdispidNamedArgs[k]);
        d += " vts=";
        for (UINT k = 0; k < n; k++) d += (k ? "," : "") + std::to_string(args[k].vt);
        result->vt = VT_BSTR;
        result->bstrVal = Bstr(std::u16string(d.begin(), d.end()));
        break;
      }
      case kFail:
        if (excep) {
          excep->wCode = 1001;
          excep->bstrSource = Bstr(u"TestSource");
          excep->bstrDescription = Bstr(u"it failed");
          excep->bstrHelpFile = Bstr(u"test.hlp");
          excep->dwHelpContext = 42;
          excep->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
      case kDeferred:
        if (excep) excep->pfnDeferredFillIn = FillLater;
        return DISP_E_EXCEPTION;
      case kPicky:
        if (n != 3) return DISP_E_BADPARAMCOUNT;
        if (args[1].vt != VT_I4) {
          if (argErr) *argErr = 1;
          return DISP_E_TYPEMISMATCH;
        }
        break;
      case kLive:
        result->vt = VT_I4;
        result->lVal = g_liveObjects;
        break;
      case kPid:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(getpid());
        break;
      case kDate:
        result->vt = VT_DATE;
        result->date = 1.0;
        break;
      case kExit:
        _exit(3);
      case kCrash:
        kill(getpid(), SIGKILL);
        break;
      case kQuit:
        OleStopServing();
        break;
      case kFill:
        if (n != 1 || args[0].vt != VT_I4 || args[0].lVal < 0) return DISP_E_TYPEMISMATCH;
        result->vt = VT_BSTR;
        result->bstrVal = Bstr(std::u16string(static_cast<size_t>(args[0].lVal), u'x'));
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (result == &scratch) VariantClear(&scratch);
    return S_OK;
  }

 private:
  // Private, so outside code ends an object through Release and not by delete.
  ~TestObject() override {
    VariantClear(&value_);
    g_liveObjects--;
  }

  VARIANT value_;
};

class TestFactory final : public RefCounted<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(riid, IID_IClassFactory, ppv);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    TestObject *obj = new TestObject();
    HRESULT hr = obj->QueryInterface(riid, ppv);
    // Drops the creation reference: on success the caller holds the one QueryInterface added, on
    // failure the object is destroyed here.
    obj->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~TestFactory() override = default;
};

}  // namespace

// The caller owns the first reference and must release it.
IDispatch *NewTestObject() { return new TestObject(); }
IClassFactory *NewTestFactory() { return new TestFactory(); }

HRESULT RegisterTestFactory(DWORD *cookie) {
  IClassFactory *factory = NewTestFactory();
  HRESULT hr =
      CoRegisterClassObject(kTestClsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, cookie);
  factory->Release();
  return hr;
}

}  // namespace transport_test
