// The member tables: names resolved ignoring case, call kinds, argument counts and types
// checked before a handler runs, and errors returned as server exceptions.
#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simtest {
namespace {

TEST_F(Automation, NamesResolveIgnoringCaseWithOneIdPerMember) {
  EXPECT_EQ(Id(app, "quit"), Id(app, "QUIT"));
  EXPECT_EQ(Id(app, "relaystate"), Id(app, "RelayState"));
  EXPECT_NE(Id(app, "Load"), Id(app, "Remark"));
  std::u16string n = u"NoSuchMember";
  LPOLESTR names[1] = {&n[0]};
  DISPID id = 0;
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(Automation, CreateTrainOptionNamesResolveWithTheMethod) {
  std::u16string m = u"CREATETRAIN", a = u"panel", b = u"COLOUR", c = u"Speed";
  LPOLESTR names[4] = {&m[0], &a[0], &b[0], &c[0]};
  DISPID ids[4] = {0, 0, 0, 0};
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], Id(app, "CREATETRAIN"));
  EXPECT_GT(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  EXPECT_GT(ids[3], 0);
  EXPECT_NE(ids[1], ids[3]);
  LPOLESTR two[3] = {&m[0], &a[0], &c[0]};
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, two, 3, 0, ids), S_OK);
}

TEST_F(Automation, ErrorsAreServerExceptionsThatSayWhat) {
  struct Case {
    const char *member;
    VARIANT arg;
    std::string err;
  } cases[] = {
      {"Signal", I4(99), "No signal 99 in the loaded interlocking"},
      {"ExitLight", I4(16), "No exit light 16 in the loaded interlocking"},
      {"Track", I4(0), "No track 0 in the loaded interlocking"},
      {"Switch", I4(7), "No switch 7 in the loaded interlocking"},
      {"Train", I4(3), "No train 3 in the simulation"},
      {"RelayState", Str("12XY"), "No relay kind 'XY' in relay name 12XY"},
      {"Load", Str("/nonexistent/x.lay"), "/nonexistent/x.lay: No such file or directory"},
  };
  for (Case &c : cases) {
    Reply r;
    Call(&r, app, c.member, DISPATCH_METHOD, {c.arg});
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << c.member;
    EXPECT_EQ(r.source, "QELMA");
    EXPECT_EQ(r.description, c.err);
    EXPECT_EQ(r.wCode, sim::kErrorCode);
    EXPECT_EQ(r.scode, 0);
  }
  EXPECT_EQ(t.log.back(), "error to client: /nonexistent/x.lay: No such file or directory");
}

TEST_F(Automation, CallKindCountAndTypeAreChecked) {
  IDispatch *sig = Item("Signal", 12);
  IDispatch *tr = Item("Track", 101);
  ASSERT_TRUE(sig && tr);
  struct Case {
    IDispatch *obj;
    const char *member;
    WORD flags;
    std::vector<VARIANT> args;
    std::vector<DISPID> named;
    HRESULT hr;
    UINT argErr;  // 12345: not set
  } cases[] = {
      {sig, "Initiated", DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 12345},
      {sig, "Initiate", DISPATCH_PROPERTYGET, {}, {}, DISP_E_MEMBERNOTFOUND, 12345},
      {sig,
       "Initiated",
       DISPATCH_PROPERTYPUT,
       {Bool(true)},
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND,
       12345},
      {sig, "Cancel", DISPATCH_METHOD, {I4(1)}, {}, DISP_E_BADPARAMCOUNT, 12345},
      {sig, "FullSigWin", DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, 12345},
      {sig, "FullSigWin", DISPATCH_METHOD, {Str("yes")}, {}, DISP_E_TYPEMISMATCH, 0},
      {app, "Load", DISPATCH_METHOD, {I4(3)}, {}, DISP_E_TYPEMISMATCH, 0},
      {app, "Signal", DISPATCH_METHOD, {Str("12")}, {}, DISP_E_TYPEMISMATCH, 0},
      {tr, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, {}, DISP_E_PARAMNOTFOUND, 0},
      {tr,
       "Occupied",
       DISPATCH_PROPERTYPUT,
       {Str("x")},
       {DISPID_PROPERTYPUT},
       DISP_E_TYPEMISMATCH,
       0},
      {tr,
       "Occupied",
       DISPATCH_PROPERTYPUT,
       {Bool(true), Bool(true)},
       {DISPID_PROPERTYPUT},
       DISP_E_BADPARAMCOUNT,
       12345},
      {tr, "Routed", DISPATCH_PROPERTYGET, {Bool(true)}, {}, DISP_E_BADPARAMCOUNT, 12345},
      {app, "Remark", DISPATCH_METHOD, {Str("x")}, {5}, DISP_E_PARAMNOTFOUND, 0},
  };
  for (Case &c : cases) {
    Reply r;
    Call(&r, c.obj, c.member, c.flags, c.args, c.named);
    EXPECT_EQ(r.hr, c.hr) << c.member;
    EXPECT_EQ(r.argErr, c.argErr) << c.member;
  }
  // The two Booleans of Throw arrive last first: the second is the type at fault.
  IDispatch *sw = Item("Switch", 3);
  Reply th;
  Call(&th, sw, "Throw", DISPATCH_METHOD, {Str("hold"), Bool(true)});
  EXPECT_EQ(th.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(th.argErr, 0u);
  sw->Release();
  sig->Release();
  tr->Release();
}

}  // namespace
}  // namespace simtest
