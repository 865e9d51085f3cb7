// The automation objects called in-process through IDispatch, as a client would call them.
#include "tests/sim/fixture.h"

#include "sim/automation/dispatch.h"
#include "sim/automation/objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the application, signal, exit light, switch, track and train objects through IDispatch and
// compares their answers with the simulator's own state. The helpers turn C++ values into
// VARIANTs, look a member up by name, invoke it and gather the outcome in a Reply. The tests go
// from name lookup through argument checks and error reports to whole sequences on the junction
// and on a train, where later steps depend on earlier ones. Elements come from Item with a
// reference that the test releases, while the fixture releases the application object.
VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT Bool(bool b) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
VARIANT R8(double d) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_R8;
  x.dblVal = d;
  return x;
}
// Allocates a BSTR that Call frees, so the VARIANT returned can be passed to one call only.
VARIANT Str(const std::string &s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = sim::MakeBstr(s);
  return x;
}

// The outcome of one call. Call does not clear an earlier result before it passes the VARIANT on,
// so each call takes a fresh Reply; the destructor frees the string or releases the object held in
// it.
struct Reply {
  HRESULT hr = E_FAIL;
  VARIANT result;
  // Stays at this value when Invoke does not say which argument was wrong, which the argument
  // tests check for.
  UINT argErr = 12345;
  std::string source, description;
  WORD wCode = 0;
  SCODE scode = 0;
  Reply() { VariantInit(&result); }
  ~Reply() { VariantClear(&result); }
  std::string Text() const {
    // A result of another type gives empty text, so a test that expects text fails instead of
    // reading the wrong member of the union.
    return result.vt == VT_BSTR ? sim::Narrow(result.bstrVal, SysStringLen(result.bstrVal)) : "";
  }
  bool Bool() const { return result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE; }
};

// Drops the HRESULT and returns the id alone, so tests about names that fail to resolve call
// GetIDsOfNames themselves.
DISPID Id(IDispatch *obj, const char *name) {
  std::u16string w(name, name + strlen(name));
  LPOLESTR names[1] = {&w[0]};
  DISPID id = 0;
  obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

// Args in DISPPARAMS order (last argument first); the first `named` ones are named.
void Call(Reply *r, IDispatch *obj, const char *name, WORD flags, std::vector<VARIANT> args = {},
          std::vector<DISPID> named = {}) {
  // The named ids pair with the first arguments by index, and the remaining arguments are
  // positional. The arrays belong to the vectors and need to last only for the call.
  DISPPARAMS p = {args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                  (UINT)args.size(), (UINT)named.size()};
  EXCEPINFO e = {};
  r->hr = obj->Invoke(Id(obj, name), IID_NULL, 0, flags, &p, &r->result, &e, &r->argErr);
  r->source = e.bstrSource ? sim::Narrow(e.bstrSource, SysStringLen(e.bstrSource)) : "";
  r->description =
      e.bstrDescription ? sim::Narrow(e.bstrDescription, SysStringLen(e.bstrDescription)) : "";
  r->wCode = e.wCode;
  r->scode = e.scode;
  // The exception's strings belong to the caller once Invoke returns. They have been copied into
  // the Reply by now, and freeing a null BSTR does nothing.
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  // args holds copies of the caller's VARIANTs but the same BSTR pointers, so after this the
  // caller's string VARIANTs must not be used again.
  for (VARIANT &v : args)
    if (v.vt == VT_BSTR) VariantClear(&v);
}

const WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Every test gets a new simulator and a new application object, so routes, trains and log lines do
// not carry over from one test to the next.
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
    // Without this the object could go away with the Reply's reference at the end of this
    // function. The caller owns the added reference.
    d->AddRef();
    return d;
  }
  // Members are initialised in the order declared, and app is made from t.s, so t comes first. It
  // is also destroyed last, after the destructor has released app.
  simtest::Sim t;
  IDispatch *app;
};

TEST_F(Automation, NamesResolveIgnoringCaseWithOneIdPerMember) {
  EXPECT_EQ(Id(app, "quit"), Id(app, "QUIT"));
  EXPECT_EQ(Id(app, "relaystate"), Id(app, "RelayState"));
  EXPECT_NE(Id(app, "Load"), Id(app, "Remark"));
  std::u16string n = u"NoSuchMember";
  LPOLESTR names[1] = {&n[0]};
  DISPID id = 0;
  // Called directly because Id would hide the error code.
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

// One unknown name fails the lookup as a whole, yet the names around it still get their ids.
TEST_F(Automation, CreateTrainOptionNamesResolveWithTheMethod) {
  std::u16string m = u"CREATETRAIN", a = u"panel", b = u"COLOUR", c = u"Speed";
  LPOLESTR names[4] = {&m[0], &a[0], &b[0], &c[0]};
  DISPID ids[4] = {0, 0, 0, 0};
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], Id(app, "CREATETRAIN"));
  // DISPID_UNKNOWN is negative, so a positive id shows that the option before the unknown one
  // resolved; ids[3] shows the same for the one after it.
  EXPECT_GT(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  EXPECT_GT(ids[3], 0);
  EXPECT_NE(ids[1], ids[3]);
  LPOLESTR two[3] = {&m[0], &a[0], &c[0]};
  // The same names without COLOUR, to show that it alone caused the error.
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, two, 3, 0, ids), S_OK);
}

TEST_F(Automation, CreateTrainWithNamedOptions) {
  std::u16string m = u"CREATETRAIN", p = u"PANEL", s = u"SPEED", i = u"ID", c = u"CONTROLMODE";
  LPOLESTR names[5] = {&m[0], &p[0], &s[0], &i[0], &c[0]};
  DISPID ids[5];
  // Options have ids only in the company of their method, so all five names go into one lookup and
  // ids[1] to ids[4] are the options.
  ASSERT_EQ(app->GetIDsOfNames(IID_NULL, names, 5, 0, ids), S_OK);
  LONG cell = 0;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &cell;
  Reply r;
  // Written backwards, this is track 101, the variable for the number, then the four options by
  // id. The options arrive as text and are turned into a number, a switch or a panel state by the
  // method.
  Call(&r, app, "CREATETRAIN", DISPATCH_METHOD,
       {Str("min"), Str("12.5"), Str("7"), Str("manual"), ref, I4(101)},
       {ids[1], ids[2], ids[3], ids[4]});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  EXPECT_EQ(cell, 7);
  sim::Train *tr = t.s->trains().Find(7);
  ASSERT_NE(tr, nullptr);
  EXPECT_FALSE(tr->autopilot);
  EXPECT_EQ(tr->speed, 12.5);
  EXPECT_EQ(tr->panel, sim::PanelState::kMin);
  // Without options: the next free number, on autopilot.
  Reply d;
  Call(&d, app, "CREATETRAIN", DISPATCH_METHOD, {ref, I4(202)});
  ASSERT_EQ(d.hr, S_OK);
  // Train 7 exists, and the next train is 1: numbering fills the lowest gap and does not go on
  // from 7.
  EXPECT_EQ(cell, 1);

  // Each row has one fault. Track 105 is used where the option is to blame, so that the track
  // gives no cause for refusal, and 101 is refused because train 7 stands on it.
  struct Case {
    std::vector<VARIANT> args;
    std::vector<DISPID> named;
    const char *err;
  } bad[] = {
      {{Str("fast"), ref, I4(105)},
       {ids[2]},
       "Train option SPEED must be a speed from 0 to 1000 "
       "m/s, not 'fast'"},
      {{Str("huge"), ref, I4(105)},
       {ids[1]},
       "Train option PANEL must be MIN, REST or HIDE, not "
       "'huge'"},
      {{Str("0"), ref, I4(105)},
       {ids[3]},
       "Train option ID must be a positive whole train "
       "number, not '0'"},
      {{Str("auto pilot"), ref, I4(105)},
       {ids[4]},
       "Train option CONTROLMODE must be AUTO or "
       "MANUAL, not 'auto pilot'"},
      {{ref, I4(101)}, {}, "Track 101 is occupied; a train needs a clear track"},
      {{ref, I4(999)}, {}, "No track 999 in the loaded interlocking"},
  };
  for (Case &c : bad) {
    Reply e;
    // The cell is shared by all rows; a value left by the successful call above would hide a write
    // by a refused one.
    cell = 0;
    Call(&e, app, "CREATETRAIN", DISPATCH_METHOD, c.args, c.named);
    EXPECT_EQ(e.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(e.description, c.err);
    EXPECT_EQ(cell, 0);
  }
}

TEST_F(Automation, ApplicationMembers) {
  Reply r;
  Call(&r, app, "Remark", DISPATCH_METHOD, {Str("Trains enter")});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(t.s->Legend(), "Trains enter");
  // result is the returned Boolean, not the success of the call: "sometimes" and "hide" are
  // unknown words and still give S_OK. 12hr is a known relay in lower case that happens to read
  // false.
  struct Case {
    const char *member, *arg;
    bool result;
  } bools[] = {
      {"ShowStops", "Always", true},   {"ShowStops", "NEVER", true},
      {"ShowStops", "tripping", true}, {"ShowStops", "sometimes", false},
      {"Window", "MAXIMIZE", true},    {"Window", "minimize", true},
      {"Window", "Restore", true},     {"Window", "hide", false},
      {"RelayState", "101TR", true},   {"RelayState", "12hr", false},
  };
  for (const Case &c : bools) {
    Reply b;
    Call(&b, app, c.member, DISPATCH_METHOD, {Str(c.arg)});
    EXPECT_EQ(b.hr, S_OK) << c.member << " " << c.arg;
    EXPECT_EQ(b.result.vt, VT_BOOL);
    EXPECT_EQ(b.Bool(), c.result) << c.member << " " << c.arg;
  }
  // With no arguments, these are sent with both flags, so a member must accept a call that could
  // mean either a method or a property read.
  for (const char *m : {"CancelAllSignals", "KillAllTrains", "NormalAllSwitches"}) {
    Reply n;
    Call(&n, app, m, kMethodOrGet);
    EXPECT_EQ(n.hr, S_OK) << m;
  }
  t.s->sysDirectory = "/opt/qelma";
  Reply s;
  Call(&s, app, "SysDirectory", kMethodOrGet);
  EXPECT_EQ(s.result.vt, VT_BSTR);
  EXPECT_EQ(s.Text(), "/opt/qelma");
  bool quit = false;
  // Stands in for the program's own reaction to QUIT, so the test can see the request and carry
  // on.
  t.s->onQuit = [&quit] { quit = true; };
  Reply q;
  Call(&q, app, "QUIT", kMethodOrGet);
  EXPECT_EQ(q.hr, S_OK);
  EXPECT_TRUE(quit);
}

TEST_F(Automation, ErrorsAreServerExceptionsThatSayWhat) {
  // The numbers are chosen per kind: 16 is a signal but not an exit light, so a lookup that mixed
  // the kinds would wrongly find it.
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
    // An exception carries its number in either wCode or scode, and the other must be 0; these
    // objects use wCode.
    EXPECT_EQ(r.wCode, sim::kErrorCode);
    EXPECT_EQ(r.scode, 0);
  }
  // The log ends with the last row's error, so the Load row has to stay last in the table.
  EXPECT_EQ(t.log.back(), "error to client: /nonexistent/x.lay: No such file or directory");
}

TEST_F(Automation, CallKindCountAndTypeAreChecked) {
  IDispatch *sig = Item("Signal", 12);
  IDispatch *tr = Item("Track", 101);
  ASSERT_TRUE(sig && tr);
  // Initiated is a property and Initiate a method, so each refuses the other kind of call. A
  // property put must give its value the id DISPID_PROPERTYPUT: without it the value counts as
  // missing. Where an argument is at fault, argErr is its index in the reversed array; for a wrong
  // call kind or count it is not written.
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
  // In source order this is Throw(True, "hold"). Reversed, the string has index 0, and that is the
  // index argErr must give.
  Call(&th, sw, "Throw", DISPATCH_METHOD, {Str("hold"), Bool(true)});
  EXPECT_EQ(th.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(th.argErr, 0u);
  sw->Release();
  sig->Release();
  tr->Release();
}

// One sequence in which the order counts: signal 12 is initiated, exit 14 completes the route, the
// route locks switch 3, and cancelling the signal lets the switch go.
TEST_F(Automation, ElementMembersWorkTheInterlocking) {
  IDispatch *sig = Item("Signal", 12), *ex = Item("ExitLight", 14), *sw = Item("Switch", 3),
            *tr = Item("Track", 103);
  ASSERT_TRUE(sig && ex && sw && tr);
  Reply r1, r2, r3, r4, r5, r6;
  Call(&r1, sig, "Initiated", DISPATCH_PROPERTYGET);
  EXPECT_EQ(r1.result.vt, VT_BOOL);
  EXPECT_FALSE(r1.Bool());
  Call(&r2, sig, "Initiate", kMethodOrGet);
  EXPECT_TRUE(r2.Bool());
  Call(&r3, ex, "Lit", DISPATCH_PROPERTYGET);
  // Exit 14 is lit because signal 12 has been initiated and can reach it; choosing it next sets
  // route 12-14.
  EXPECT_TRUE(r3.Bool());
  Call(&r4, ex, "Exit", kMethodOrGet);
  EXPECT_EQ(r4.hr, S_OK);
  Call(&r5, sig, "Aspect", kMethodOrGet);
  // Completing the route is what clears the signal and marks track 103 as routed, so both are read
  // only after Exit.
  EXPECT_EQ(r5.Text(), "APPROACH");
  Call(&r6, tr, "Routed", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(r6.Bool());

  Reply lock;
  Call(&lock, sw, "Throw", DISPATCH_METHOD, {Bool(false), Bool(true)});  // (reverse, no hold)
  // The arguments are valid, so the refusal comes from the interlocking as an exception with its
  // reason, not as an argument error.
  EXPECT_EQ(lock.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(lock.description, "Switch 3 is locked in route 12-14");
  Reply fsd, fl, ufl, cancel;
  Call(&fsd, sig, "FullSigWin", DISPATCH_METHOD, {Bool(true)});
  EXPECT_EQ(fsd.hr, S_OK);
  // Read from the model and not through the object, so a member that only echoed its argument
  // would be caught.
  EXPECT_TRUE(t.il().signals[t.Sig(12)].fullWindow);
  Call(&fl, sig, "Fleet", kMethodOrGet);
  EXPECT_TRUE(t.il().signals[t.Sig(12)].fleet);
  Call(&ufl, sig, "UnFleet", kMethodOrGet);
  EXPECT_FALSE(t.il().signals[t.Sig(12)].fleet);
  // This has to come before the next Throw, which would otherwise meet the same lock as the one
  // above.
  Call(&cancel, sig, "Cancel", kMethodOrGet);
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));

  Reply th, n, rv;
  Call(&th, sw, "Throw", DISPATCH_METHOD, {Bool(true), Bool(true)});  // reverse, hold
  EXPECT_EQ(th.hr, S_OK);
  EXPECT_TRUE(t.il().switches[t.Sw(3)].held);
  Call(&n, sw, "IsNormal", DISPATCH_PROPERTYGET);
  Call(&rv, sw, "IsReverse", DISPATCH_PROPERTYGET);
  // Both properties are read, since a switch that has left normal need not have reached reverse.
  EXPECT_FALSE(n.Bool());
  EXPECT_TRUE(rv.Bool());

  Reply put, get;
  VARIANT on = Bool(true);
  // The value is a named argument even though it is the only one; as a positional argument it
  // would be refused.
  Call(&put, tr, "Occupied", DISPATCH_PROPERTYPUT, {on}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(put.hr, S_OK);
  Call(&get, tr, "Occupied", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(get.Bool());
  for (IDispatch *d : {sig, ex, sw, tr}) d->Release();
}

TEST_F(Automation, TrainMembers) {
  int n = 0;
  std::string err;
  // The first train gets number 1, which the messages expected further down contain.
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 0, 10, true, sim::PanelState::kRest, &n, &err));
  IDispatch *tr = Item("Train", n);
  ASSERT_TRUE(tr);
  Reply sp;
  Call(&sp, tr, "Speed", kMethodOrGet);
  // Clients get the speed as a single, while the model keeps a double. 10 is exact in both, so the
  // comparison needs no tolerance.
  EXPECT_EQ(sp.result.vt, VT_R4);
  EXPECT_EQ(sp.result.fltVal, 10.0f);
  Reply put8, put4, putBad;
  Call(&put8, tr, "Speed", DISPATCH_PROPERTYPUT, {R8(12.5)}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(put8.hr, S_OK);
  EXPECT_EQ(t.s->trains().Find(n)->speed, 12.5);
  // There is no builder for VT_R4, so it is put together here. 2.5 is exact in single precision,
  // which lets the stored double be compared for equality.
  VARIANT f;
  VariantInit(&f);
  f.vt = VT_R4;
  f.fltVal = 2.5f;
  Call(&put4, tr, "Speed", DISPATCH_PROPERTYPUT, {f}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(t.s->trains().Find(n)->speed, 2.5);
  Call(&putBad, tr, "Speed", DISPATCH_PROPERTYPUT, {R8(-1)}, {DISPID_PROPERTYPUT});
  // A negative number has an accepted type, so it is refused as a value, with an exception and not
  // a type mismatch.
  EXPECT_EQ(putBad.hr, DISP_E_EXCEPTION);

  Reply pa, pb, ap;
  Call(&pa, tr, "Panel", DISPATCH_PROPERTYPUT, {Str("hide")}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(pa.hr, S_OK);
  EXPECT_EQ(t.s->trains().Find(n)->panel, sim::PanelState::kHide);
  Call(&pb, tr, "Panel", DISPATCH_PROPERTYPUT, {Str("big")}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(pb.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(pb.description, "Panel of train 1 must be MIN, REST or HIDE, not 'big'");
  Call(&ap, tr, "Autopilot", DISPATCH_PROPERTYPUT, {Bool(false)}, {DISPID_PROPERTYPUT});
  EXPECT_FALSE(t.s->trains().Find(n)->autopilot);

  // Kill must come last: it removes the train that the other three act on.
  for (const char *m : {"Halt", "Reverse", "AcceptCallOn", "Kill"}) {
    Reply r;
    Call(&r, tr, m, kMethodOrGet);
    EXPECT_EQ(r.hr, S_OK) << m;
    EXPECT_EQ(r.result.vt, VT_BOOL) << m;
    EXPECT_TRUE(r.Bool()) << m;
  }
  EXPECT_EQ(t.s->trains().Find(n), nullptr);
  Reply gone;
  // The object outlives its train. A call on it must look the train up again and report that it is
  // gone, and the object still has to be released.
  Call(&gone, tr, "Halt", kMethodOrGet);
  EXPECT_EQ(gone.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(gone.description, "No train 1 in the simulation");
  tr->Release();
}

}  // namespace

namespace {

// AdvanceClock moves a frozen model in the serve loop's 50 ms steps: the same place as
// stepping it by hand, and a count it cannot take is refused without moving anything.
TEST_F(Automation, AdvanceClockStepsLikeTheServeLoop) {
  // The reference model, stepped by the test itself. Both trains start on track 101 at speed 7, so
  // the way the time is divided is the only thing that could differ.
  simtest::Sim byHand;
  int a = 0, b = 0;
  std::string err;
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 0, 7, true, sim::PanelState::kRest, &a, &err));
  ASSERT_TRUE(byHand.s->trains().Create(byHand.Tr(101), 0, 7, true, sim::PanelState::kRest, &b,
                                        &err));
  Reply r;
  Call(&r, app, "AdvanceClock", DISPATCH_METHOD, {I4(1234)});
  EXPECT_EQ(r.hr, S_OK);
  // 24 steps of 0.05 s cover 1200 of the 1234 ms, and the remaining 34 ms make one shorter step.
  for (int i = 0; i < 24; i++) byHand.s->Advance(0.05);
  byHand.s->Advance(0.034);
  const sim::Train *moved = t.s->trains().Find(a);
  // Exact equality is meant: rounding depends on the sequence of steps, so other step lengths
  // could end a hair away.
  EXPECT_EQ(moved->head, byHand.s->trains().Find(b)->head);
  EXPECT_EQ(moved->occupies, byHand.s->trains().Find(b)->occupies);
  EXPECT_GT(moved->head, 0);

  double head = moved->head;
  // -1 and 86400001 are the nearest whole values outside the accepted range of one day.
  for (LONG bad : {-1, 24 * 60 * 60 * 1000 + 1}) {
    Reply no;
    Call(&no, app, "AdvanceClock", DISPATCH_METHOD, {I4(bad)});
    EXPECT_EQ(no.hr, DISP_E_EXCEPTION) << bad;
    EXPECT_EQ(no.description, "AdvanceClock takes milliseconds from 0 to 86400000, not " +
                                  std::to_string(bad));
  }
  // Checked after both refusals, so neither may have advanced the train at all.
  EXPECT_EQ(t.s->trains().Find(a)->head, head);
}

}  // namespace
