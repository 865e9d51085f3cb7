// Every call shape the transport carries, run twice: over an in-process socket pair to a stub
// thread, and through activation of the test server from a private OLE_HOME.
#include "platform/com/transport.h"
#include "tests/transport/helpers.h"
#include "tests/transport/test_object.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <thread>

namespace transport_test {
namespace {

const WORD kGet = DISPATCH_PROPERTYGET;
const WORD kMethod = DISPATCH_METHOD;

// How a test reaches its object: through a stub thread in this process, or through a separate
// server process started by activation.
enum class Route { kInProcess, kServer };
void PrintTo(Route r, std::ostream *os) {
  *os << (r == Route::kInProcess ? "in-process" : "server");
}

// Runs each test body once per Route against obj_, the client's proxy. The bodies do not look at
// the route, so both must give the same answers. served_ and server_ are set only in-process,
// home_ only for the server route.
class Calls : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    if (GetParam() == Route::kInProcess) {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      served_ = NewTestObject();
      int serverFd = sv[1];
      IDispatch *served = served_;
      // The thread gets copies of the descriptor and pointer, not the fixture's members, and
      // starts before the client connects so that someone is there to answer.
      server_ = std::thread([serverFd, served] { ComServeConnection(serverFd, served); });
      ASSERT_EQ(ComConnectClient(sv[0], kTestClsid, &obj_), S_OK);
    } else {
      // Comes before activation: it points OLE_HOME at the new directory, and the registry written
      // there names the command line for the test class.
      home_.reset(new TestHome());
      home_->RegisterTestServer();
      ASSERT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                 reinterpret_cast<void **>(&obj_)),
                S_OK);
    }
    ASSERT_NE(obj_, nullptr);
  }
  // Also runs when an ASSERT has cut SetUp short, hence the checks on every member. The order
  // matters: the stub thread ends only once the connection is gone, served_ must outlive that
  // thread, and home_ goes last because its destructor kills the server process.
  void TearDown() override {
    if (obj_) obj_->Release();
    OleUninitialize();  // drops the connection: the stub thread sees the end
    if (server_.joinable()) server_.join();
    if (served_) served_->Release();
    home_.reset();
  }

  IDispatch *obj_ = nullptr;
  IDispatch *served_ = nullptr;
  std::thread server_;
  std::unique_ptr<TestHome> home_;
};

// The sum is the same in either order, so this shows that both arguments and the result cross, not
// which came first.
TEST_P(Calls, MethodWithArguments) {
  VARIANT r;
  ASSERT_EQ(Call(obj_, u"Add", kMethod, {I4(40), I4(2)}, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 42);
}

// 1.5 and 2.25 are exact in binary, so plain equality is right for them. The Null row expects a
// VT_BSTR holding a null pointer, which must not turn into an empty string on the way.
TEST_P(Calls, ResultOfEachType) {
  struct Case {
    const char16_t *member;
    VARTYPE vt;
    std::function<void(const VARIANT &)> check;
  } cases[] = {
      {u"Empty", VT_EMPTY, [](const VARIANT &) {}},
      {u"Int", VT_I4, [](const VARIANT &v) { EXPECT_EQ(v.lVal, 42); }},
      {u"Float", VT_R4, [](const VARIANT &v) { EXPECT_EQ(v.fltVal, 1.5f); }},
      {u"Double", VT_R8, [](const VARIANT &v) { EXPECT_EQ(v.dblVal, 2.25); }},
      {u"Bool", VT_BOOL, [](const VARIANT &v) { EXPECT_EQ(v.boolVal, VARIANT_TRUE); }},
      {u"Text", VT_BSTR, [](const VARIANT &v) { EXPECT_EQ(Text(v.bstrVal), u"h\u00e9llo"); }},
      {u"Null", VT_BSTR, [](const VARIANT &v) { EXPECT_EQ(v.bstrVal, nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.member, c.member + std::char_traits<char16_t>::length(c.member)));
    VARIANT r;
    ASSERT_EQ(Call(obj_, c.member, kMethod | kGet, {}, {}, &r), S_OK);
    EXPECT_EQ(r.vt, c.vt);
    c.check(r);
    VariantClear(&r);
  }
}

TEST_P(Calls, ObjectResultIsANewProxyOnTheSameConnection) {
  VARIANT r;
  ASSERT_EQ(Call(obj_, u"Child", kMethod, {}, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_DISPATCH);
  ASSERT_NE(r.pdispVal, nullptr);
  EXPECT_NE(r.pdispVal, obj_);
  EXPECT_EQ(GetInt(r.pdispVal, u"Int"), 42);
  IUnknown *unk = nullptr;
  ASSERT_EQ(r.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unk)), S_OK);
  unk->Release();
  VariantClear(&r);
  // The parent proxy must still work after the child proxy has been released.
  EXPECT_EQ(GetInt(obj_, u"Int"), 42);
}

TEST_P(Calls, PropertyPutIsNamedAndGetReadsItBack) {
  std::vector<VARIANT> args = {Str(u"stored")};
  ASSERT_EQ(Call(obj_, u"Value", DISPATCH_PROPERTYPUT, args, {DISPID_PROPERTYPUT}), S_OK);
  // The same value without the DISPID_PROPERTYPUT name is refused, and the read below shows that
  // the stored text survived. Call copies only the structs, so one BSTR serves both puts and is
  // freed once.
  EXPECT_EQ(Call(obj_, u"Value", DISPATCH_PROPERTYPUT, args), DISP_E_PARAMNOTFOUND);
  Clear(&args);
  VARIANT r;
  ASSERT_EQ(Call(obj_, u"Value", kGet, {}, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(Text(r.bstrVal), u"stored");
  VariantClear(&r);
}

// Sends edge values through Echo and compares type and payload. Each push_back copies v, so one
// variable can be refilled: the smallest 16-bit and 32-bit integers, and 1e-300, which would
// become 0 if it passed through a float.
TEST_P(Calls, ArgumentsArriveUnchanged) {
  std::vector<VARIANT> values;
  VARIANT v;
  VariantInit(&v);
  values.push_back(v);  // VT_EMPTY
  v.vt = VT_NULL;
  values.push_back(v);
  v.vt = VT_I2;
  v.iVal = -32768;
  values.push_back(v);
  values.push_back(I4(INT32_MIN));
  v.vt = VT_R4;
  v.fltVal = -0.375f;
  values.push_back(v);
  v.vt = VT_R8;
  v.dblVal = 1e-300;
  values.push_back(v);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_FALSE;
  values.push_back(v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  values.push_back(v);
  // The explicit length keeps the inner nul. The text has 13 units, the last two a surrogate pair,
  // and the 14th is the literal's own terminator, so the string also ends in a nul that must
  // survive.
  values.push_back(Str(std::u16string(u"nul\0inside \U0001F686", 14)));
  values.push_back(Str(u""));
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  values.push_back(v);

  for (size_t k = 0; k < values.size(); k++) {
    SCOPED_TRACE(k);
    const VARIANT &in = values[k];
    VARIANT r;
    ASSERT_EQ(Call(obj_, u"Echo", kMethod, {in}, {}, &r), S_OK);
    ASSERT_EQ(r.vt, in.vt);
    // VT_EMPTY and VT_NULL have no case here because they carry no payload beyond the type already
    // compared.
    switch (in.vt) {
      case VT_I2:
        EXPECT_EQ(r.iVal, in.iVal);
        break;
      case VT_I4:
        EXPECT_EQ(r.lVal, in.lVal);
        break;
      case VT_R4:
        EXPECT_EQ(r.fltVal, in.fltVal);
        break;
      case VT_R8:
        EXPECT_EQ(r.dblVal, in.dblVal);
        break;
      case VT_BOOL:
        EXPECT_EQ(r.boolVal, in.boolVal);
        break;
      case VT_ERROR:
        EXPECT_EQ(r.scode, in.scode);
        break;
      case VT_BSTR:
        // Compares nullness first, since a null and an empty BSTR are both among the values and
        // must stay apart.
        EXPECT_EQ(r.bstrVal == nullptr, in.bstrVal == nullptr);
        if (in.bstrVal) {
          EXPECT_EQ(Text(r.bstrVal), Text(in.bstrVal));
        }
        break;
    }
    VariantClear(&r);
  }
  Clear(&values);
}

// The VARIANT only points at the caller's variable, so the new value has to be written back there:
// 41 becomes 42. It owns nothing and needs no clearing.
TEST_P(Calls, ByReferenceCellsGetTheNewValues) {
  LONG cell = 41;
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BYREF | VT_I4;
  a.plVal = &cell;
  ASSERT_EQ(Call(obj_, u"Increment", kMethod, {a}), S_OK);
  EXPECT_EQ(cell, 42);

  VARIANT_BOOL flag = VARIANT_FALSE;
  a.vt = VT_BYREF | VT_BOOL;
  a.pboolVal = &flag;
  ASSERT_EQ(Call(obj_, u"Flip", kMethod, {a}), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  // Starts from a null string, so the first call has to create one and the second to replace it,
  // giving "!" and then "!!". The test frees only the final string.
  BSTR s = nullptr;
  a.vt = VT_BYREF | VT_BSTR;
  a.pbstrVal = &s;
  ASSERT_EQ(Call(obj_, u"Append", kMethod, {a}), S_OK);
  EXPECT_EQ(Text(s), u"!");
  ASSERT_EQ(Call(obj_, u"Append", kMethod, {a}), S_OK);
  EXPECT_EQ(Text(s), u"!!");
  SysFreeString(s);
}

// Two ids for three arguments name the first two: "x" is 7, the integer is DISPID_PROPERTYPUT
// (-3), and "y" stays positional. In the answer, 8 is VT_BSTR and 3 is VT_I4.
TEST_P(Calls, NamedArgumentsKeepTheirIds) {
  std::vector<VARIANT> args = {Str(u"x"), I4(1), Str(u"y")};
  VARIANT r;
  ASSERT_EQ(Call(obj_, u"Describe", kMethod, args, {7, DISPID_PROPERTYPUT}, &r), S_OK);
  EXPECT_EQ(Text(r.bstrVal), u"args=3 named=7,-3 vts=8,3,8");
  VariantClear(&r);
  Clear(&args);
}

TEST_P(Calls, SeveralNamesWithOneUnknown) {
  std::u16string a = u"Add", b = u"NoSuchMember", c = u"int";
  LPOLESTR names[] = {&a[0], &b[0], &c[0]};
  // The 99s would show a slot that was not written. An unknown name in the middle must not stop
  // the one after it from resolving, and "int" finds the member other tests call "Int".
  DISPID ids[3] = {99, 99, 99};
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], 3);
  LPOLESTR known[] = {&a[0], &c[0]};
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, known, 2, 0, ids), S_OK);
}

TEST_P(Calls, ExceptionComesBackFilledIn) {
  EXCEPINFO e;
  // Fills the structure with junk, so a field the call leaves unset fails the checks below, the
  // null pfnDeferredFillIn among them. The strings that come back belong to the caller.
  memset(&e, 0xAB, sizeof e);
  VARIANT r;
  ASSERT_EQ(Call(obj_, u"Fail", kMethod, {}, {}, &r, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(r.vt, VT_EMPTY);
  EXPECT_EQ(e.wCode, 1001);
  EXPECT_EQ(e.scode, E_FAIL);
  EXPECT_EQ(Text(e.bstrSource), u"TestSource");
  EXPECT_EQ(Text(e.bstrDescription), u"it failed");
  EXPECT_EQ(Text(e.bstrHelpFile), u"test.hlp");
  EXPECT_EQ(e.dwHelpContext, 42u);
  EXPECT_EQ(e.pfnDeferredFillIn, nullptr);
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrHelpFile);

  // Filled in late by the server, and optional for the caller.
  EXCEPINFO d = {};
  ASSERT_EQ(Call(obj_, u"Deferred", kMethod, {}, {}, nullptr, &d), DISP_E_EXCEPTION);
  EXPECT_EQ(Text(d.bstrSource), u"Deferred");
  EXPECT_EQ(d.scode, DISP_E_OVERFLOW);
  EXPECT_EQ(d.pfnDeferredFillIn, nullptr);
  SysFreeString(d.bstrSource);
  SysFreeString(d.bstrDescription);
  EXPECT_EQ(Call(obj_, u"Fail", kMethod), DISP_E_EXCEPTION);
}

TEST_P(Calls, ArgumentErrorIndex) {
  std::vector<VARIANT> args = {I4(1), Str(u"not a number"), I4(3)};
  // 77 is no valid index here, so the 1 must come from the call. It counts in DISPPARAMS order;
  // the bad string is in the middle of three, so it has the same index from either end.
  UINT argErr = 77;
  EXPECT_EQ(Call(obj_, u"Picky", kMethod, args, {}, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  EXPECT_EQ(Call(obj_, u"Picky", kMethod, args), DISP_E_TYPEMISMATCH);
  Clear(&args);
}

TEST_P(Calls, UnmarshallableTypesAreRefusedAndTheConnectionGoesOn) {
  VARIANT a;
  VariantInit(&a);
  double d = 1;
  const VARTYPE refused[] = {VT_DISPATCH,      VT_UNKNOWN,       VT_DATE,   VT_CY,
                             VT_BYREF | VT_R8, VT_ARRAY | VT_I4, VT_VARIANT};
  for (VARTYPE vt : refused) {
    a.vt = vt;
    // The by-reference type gets a real cell, so its refusal is due to the type and not to a null
    // pointer.
    a.byref = vt & VT_BYREF ? &d : nullptr;
    EXPECT_EQ(Call(obj_, u"Echo", kMethod, {a}), DISP_E_BADVARTYPE) << vt;
  }
  VARIANT r;
  // Here the type is refused on the way back, as a result. The result stays VT_EMPTY, and the last
  // call shows that the connection still answers.
  EXPECT_EQ(Call(obj_, u"Date", kMethod, {}, {}, &r), DISP_E_BADVARTYPE);
  EXPECT_EQ(r.vt, VT_EMPTY);
  EXPECT_EQ(GetInt(obj_, u"Int"), 42);
}

// Compares against a starting count, because objects already alive are counted too. Nothing waits
// between a release and the next read of Live, so the server must have let go by the time it
// answers.
TEST_P(Calls, ReleasedProxiesFreeTheServerObjects) {
  LONG before = GetInt(obj_, u"Live");
  ASSERT_GT(before, 0);
  std::vector<IDispatch *> children;
  for (int k = 0; k < 3; k++) {
    VARIANT r;
    ASSERT_EQ(Call(obj_, u"Child", kMethod, {}, {}, &r), S_OK);
    children.push_back(r.pdispVal);
  }
  EXPECT_EQ(GetInt(obj_, u"Live"), before + 3);
  children[0]->AddRef();
  children[0]->Release();  // still held once
  EXPECT_EQ(GetInt(obj_, u"Live"), before + 3);
  for (IDispatch *c : children) c->Release();
  EXPECT_EQ(GetInt(obj_, u"Live"), before);
  // An object result nobody asked for is not kept.
  EXPECT_EQ(Call(obj_, u"Child", kMethod), S_OK);
  EXPECT_EQ(GetInt(obj_, u"Live"), before);
}

TEST_P(Calls, LocalChecks) {
  void *p = nullptr;
  EXPECT_EQ(obj_->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(obj_->QueryInterface(IID_IDispatch, &p), S_OK);
  EXPECT_EQ(p, obj_);
  // Gives back the reference the successful QueryInterface added; p and obj_ are the same pointer.
  obj_->Release();
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // Invoke's interface argument is reserved and has to be IID_NULL, so member 1 is refused here
  // even though it exists.
  EXPECT_EQ(obj_->Invoke(1, IID_IDispatch, 0, kMethod, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(obj_->Invoke(999, IID_NULL, 0, kMethod, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  UINT n = 9;
  EXPECT_EQ(obj_->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, Calls, ::testing::Values(Route::kInProcess, Route::kServer),
                         [](const ::testing::TestParamInfo<Route> &i) {
                           // These become part of the test names, where GoogleTest accepts only
                           // letters, digits and underscores, so the hyphenated text from PrintTo
                           // would not do.
                           return i.param == Route::kInProcess ? "InProcess" : "Server";
                         });

}  // namespace
}  // namespace transport_test
