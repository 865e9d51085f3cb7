// qelma through the real transport: registered in a private OLE_HOME, started by activation,
// called with the exact call kinds and types a client uses, and ended by QUIT (or by its pid).
#include "platform/win32.h"
#include "sim/automation/dispatch.h"
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the simulator as a separate server process and talks to it through COM activation and
// IDispatch. The Server fixture points this process at the world's OLE_HOME, activates the class
// and keeps the application object in app_. Call looks a name up, invokes it and leaves the result
// and error details in a Reply; I4, Bool and Str build its arguments, and Item fetches an element
// object that the test must release. Tests other than the registration one load the junction
// layout first, as elements exist only in a loaded interlocking.
const char kClsid[] = "{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}";
// Both flags together are what a late-bound client sends when it cannot tell a method without
// arguments from a property.
const WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Sets only the type: the caller fills in the matching member, and for a VT_BYREF type keeps the
// target alive through the call.
VARIANT Var(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
VARIANT I4(LONG n) {
  VARIANT v = Var(VT_I4);
  v.lVal = n;
  return v;
}
VARIANT Bool(bool b) {
  VARIANT v = Var(VT_BOOL);
  // VARIANT_TRUE is -1, not 1, so a C++ bool cannot simply be assigned.
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
// Allocates a BSTR that Call frees, so the value serves for one call only.
VARIANT Str(const std::string &s) {
  VARIANT v = Var(VT_BSTR);
  v.bstrVal = sim::BstrFromUtf8(s);
  return v;
}

// Owns the result and clears it at the end of its scope. Use a new one for each call, since Call
// does not clear an earlier result, and pass it by pointer: a copy would free the same string or
// object twice. hr starts as E_FAIL so that an unused reply does not look like a success.
struct Reply {
  HRESULT hr = E_FAIL;
  VARIANT result;
  std::string source, description;
  WORD wCode = 0;
  SCODE scode = 0;
  Reply() { VariantInit(&result); }
  ~Reply() { VariantClear(&result); }
  // A failed call or a result of another type also reads as false, so a test that expects false
  // should check hr as well.
  bool Bool() const { return result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE; }
  std::string Text() const {
    return result.vt == VT_BSTR ? sim::Narrow(result.bstrVal, SysStringLen(result.bstrVal)) : "";
  }
};

// One call as the client's call core makes it: its own lookup, then Invoke.
void Call(Reply *r, IDispatch *obj, const char *name, WORD flags, std::vector<VARIANT> args = {},
          std::vector<DISPID> named = {}) {
  // Widens byte by byte, which is right for ASCII names only. The copy is also needed because
  // GetIDsOfNames takes pointers to writable text.
  std::u16string w(name, name + strlen(name));
  LPOLESTR names[1] = {&w[0]};
  DISPID id = 0;
  r->hr = obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  // When the lookup fails nothing is invoked and hr keeps the lookup's error, but the arguments
  // are still freed below.
  if (r->hr == S_OK) {
    // Arguments stand in reverse order, the last one first, and the named ones come before those
    // given by position, with named[i] belonging to args[i].
    DISPPARAMS p = {args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                    (UINT)args.size(), (UINT)named.size()};
    EXCEPINFO e = {};
    UINT argErr = 0;
    r->hr = obj->Invoke(id, IID_NULL, 0, flags, &p, &r->result, &e, &argErr);
    r->wCode = e.wCode;
    r->scode = e.scode;
    if (e.bstrSource) r->source = sim::Narrow(e.bstrSource, SysStringLen(e.bstrSource));
    if (e.bstrDescription)
      r->description = sim::Narrow(e.bstrDescription, SysStringLen(e.bstrDescription));
    // The caller of Invoke owns these strings. SysFreeString accepts null, so no check is needed
    // when the call succeeded.
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
  }
  // The vector holds copies of the structs but the same string pointers that Str allocated, so
  // this is where they are freed. A by-reference argument stays the caller's.
  for (VARIANT &v : args)
    if (v.vt == VT_BSTR) VariantClear(&v);
}

// A property put must name its value DISPID_PROPERTYPUT; that is how the receiver tells the new
// value from an index.
void Put(Reply *r, IDispatch *obj, const char *name, VARIANT v) {
  Call(r, obj, name, DISPATCH_PROPERTYPUT, {v}, {DISPID_PROPERTYPUT});
}

// qelma run in the world with `arg` (one word, or none), its two streams together.
int RunQelma(const e2e::World &w, const std::string &arg, std::string *out) {
  // An empty arg becomes an empty list, not one empty argument, so qelma really starts without
  // any.
  e2e::Result r = w.Run(e2e::World::QelmaPath(),
                        arg.empty() ? std::vector<std::string>{} : std::vector<std::string>{arg});
  *out = r.out + r.err;
  return r.status;
}

// A world of the end-to-end harness (qelma registered in a private OLE_HOME, its servers
// ended when the test ends), which this process's own activations use too.
class Server : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so w_ must stay above home_.
  Server() : home_(w_.home()) {}
  void SetUp() override {
    // The environment has to be in place before the first OLE call, so that the activation below
    // finds the private registration.
    setenv("OLE_HOME", home_.c_str(), 1);
    setenv("QELMA_CLOCK_SCALE", "0", 1);
    OleInitialize(nullptr);
    CLSID clsid;
    std::u16string text(kClsid, kClsid + strlen(kClsid));
    ASSERT_EQ(CLSIDFromString(text.c_str(), &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void **>(&app_)),
              S_OK);
  }
  void TearDown() override {
    // The reference must go before OleUninitialize closes the connection. TearDown also runs after
    // a failed SetUp, when app_ may still be null.
    if (app_) app_->Release();
    OleUninitialize();
    unsetenv("OLE_HOME");
  }
  std::string Log() const { return w_.ReadLog(); }
  // Returns null when the call fails or yields no object; otherwise the caller must Release the
  // pointer. Marking the result VT_EMPTY keeps Reply's destructor from releasing it on return.
  IDispatch *Item(const char *collection, LONG n) {
    Reply r;
    Call(&r, app_, collection, DISPATCH_METHOD, {I4(n)});
    if (r.hr != S_OK || r.result.vt != VT_DISPATCH) return nullptr;
    IDispatch *d = r.result.pdispVal;
    r.result.vt = VT_EMPTY;  // the reference is ours now
    return d;
  }
  e2e::World w_;
  std::string home_;
  IDispatch *app_ = nullptr;
};

TEST_F(Server, RegistrationWritesBothKeysAndUnregisterRemovesThem) {
  std::ifstream in(home_ + "/registry.reg");
  std::string reg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(reg.find("[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID]\n@=\"" + std::string(kClsid) +
                     "\""),
            std::string::npos)
      << reg;
  // The closing quote directly after the path means the command holds the path and nothing more.
  EXPECT_NE(reg.find("\\LocalServer32]\n@=\"" + e2e::World::QelmaPath() + "\""), std::string::npos)
      << reg;
  std::string out;
  EXPECT_EQ(RunQelma(w_, "-UNREGISTER", &out), 0) << out;
  std::ifstream again(home_ + "/registry.reg");
  std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after.find("QELMA"), std::string::npos) << after;
  // The two failures differ in status: 1 when no argument is given, 2 for /bogus.
  EXPECT_EQ(RunQelma(w_, "", &out), 1);
  EXPECT_EQ(RunQelma(w_, "/bogus", &out), 2);
}

// One long session in which later steps lean on earlier ones: the route locks the switch, the
// cancel comes before the trains, and track 103 stays occupied from the middle to the end.
TEST_F(Server, EveryMemberAnswersThroughTheTransport) {
  std::string layout = std::string(QELCO_SOURCE_DIR) + "/examples/junction.lay";
  Reply r;
  Call(&r, app_, "Load", DISPATCH_METHOD, {Str(layout)});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  Reply remark, stops, badStops, win, relay, sysdir;
  Call(&remark, app_, "Remark", DISPATCH_METHOD, {Str("Demo starts")});
  EXPECT_EQ(remark.hr, S_OK);
  Call(&stops, app_, "ShowStops", DISPATCH_METHOD, {Str("Tripping")});
  EXPECT_TRUE(stops.Bool());
  Call(&badStops, app_, "ShowStops", DISPATCH_METHOD, {Str("sometimes")});
  // A word ShowStops does not know is answered with False, not with an error, so hr must still be
  // S_OK.
  EXPECT_EQ(badStops.hr, S_OK);
  EXPECT_FALSE(badStops.Bool());
  Call(&win, app_, "Window", DISPATCH_METHOD, {Str("MINIMIZE")});
  EXPECT_TRUE(win.Bool());
  Call(&relay, app_, "RelayState", DISPATCH_METHOD, {Str("101TR")});
  EXPECT_TRUE(relay.Bool());
  Call(&sysdir, app_, "SysDirectory", kMethodOrGet);
  std::string bin = e2e::World::QelmaPath();
  EXPECT_EQ(sysdir.Text(), bin.substr(0, bin.rfind('/')));

  // Signals, exits, routes.
  IDispatch *sig = Item("Signal", 12), *ex = Item("ExitLight", 14), *tr = Item("Track", 103),
            *sw = Item("Switch", 3);
  ASSERT_TRUE(sig && ex && tr && sw);
  Reply ini, init, lit, exit, aspect, routed, lock;
  Call(&ini, sig, "Initiated", DISPATCH_PROPERTYGET);
  EXPECT_EQ(ini.result.vt, VT_BOOL);
  EXPECT_FALSE(ini.Bool());
  // Lights exit 14, which the two calls on ex below depend on.
  Call(&init, sig, "Initiate", kMethodOrGet);
  EXPECT_TRUE(init.Bool());
  Call(&lit, ex, "Lit", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(lit.Bool());
  Call(&exit, ex, "Exit", kMethodOrGet);
  EXPECT_EQ(exit.hr, S_OK);
  Call(&aspect, sig, "Aspect", kMethodOrGet);
  EXPECT_EQ(aspect.Text(), "APPROACH");
  Call(&routed, tr, "Routed", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(routed.Bool());
  // Route 12-14, set just above, holds switch 3, so the throw has to come back as an exception
  // with its source and text intact.
  Call(&lock, sw, "Throw", DISPATCH_METHOD, {Bool(false), Bool(true)});
  EXPECT_EQ(lock.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(lock.source, "QELMA");
  EXPECT_EQ(lock.description, "Switch 3 is locked in route 12-14");
  Reply fsd, fleet, unfleet, cancel, nor, rev, occ, occGet;
  Call(&fsd, sig, "FullSigWin", DISPATCH_METHOD, {Bool(true)});
  EXPECT_EQ(fsd.hr, S_OK);
  Call(&fleet, sig, "Fleet", kMethodOrGet);
  Call(&unfleet, sig, "UnFleet", kMethodOrGet);
  Call(&cancel, sig, "Cancel", kMethodOrGet);
  EXPECT_EQ(cancel.hr, S_OK);
  // Still normal, so the refused throw did not move the switch.
  Call(&nor, sw, "IsNormal", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(nor.Bool());
  Call(&rev, sw, "IsReverse", DISPATCH_PROPERTYGET);
  EXPECT_FALSE(rev.Bool());
  // Stays in force to the end of the test, where 103TR is read to show that a failed load changed
  // nothing.
  Put(&occ, tr, "Occupied", Bool(true));
  EXPECT_EQ(occ.hr, S_OK);
  Call(&occGet, tr, "Occupied", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(occGet.Bool());

  // A train with named options, as the client's train creation sends them.
  std::u16string m = u"CREATETRAIN", o1 = u"PANEL", o2 = u"SPEED", bad = u"COLOUR";
  LPOLESTR names[3] = {&m[0], &o1[0], &o2[0]};
  DISPID ids[3];
  // The first name is the member and the rest are its named arguments, so ids[1] stands for PANEL
  // and ids[2] for SPEED.
  ASSERT_EQ(app_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  LPOLESTR badNames[2] = {&m[0], &bad[0]};
  DISPID badIds[2];
  EXPECT_EQ(app_->GetIDsOfNames(IID_NULL, badNames, 2, 0, badIds), DISP_E_UNKNOWNNAME);
  // The lookup fails as a whole, but the unknown slot is marked so that a client can tell which
  // name was wrong.
  EXPECT_EQ(badIds[1], DISPID_UNKNOWN);
  LONG cell = 0;
  VARIANT ref = Var(VT_BYREF | VT_I4);
  // The server writes the new train's number into cell through this pointer, so the transport has
  // to carry the value back into this process.
  ref.plVal = &cell;
  Reply created;
  // MIN pairs with PANEL and 20 with SPEED. The other two go by position, last first: track 101 is
  // the first argument and the cell for the number the second.
  Call(&created, app_, "CREATETRAIN", DISPATCH_METHOD, {Str("MIN"), Str("20"), ref, I4(101)},
       {ids[1], ids[2]});
  ASSERT_EQ(created.hr, S_OK) << created.description;
  ASSERT_GT(cell, 0);
  IDispatch *train = Item("Train", cell);
  ASSERT_TRUE(train);
  Reply speed, setSpeed, speed2, autopilot, panel, halt, reverse, callon, kill;
  Call(&speed, train, "Speed", kMethodOrGet);
  EXPECT_EQ(speed.result.vt, VT_R4);
  // 20 and 12.5 are exact in a float, so comparing with plain equality is sound here and below.
  EXPECT_EQ(speed.result.fltVal, 20.0f);
  VARIANT d = Var(VT_R8);
  d.dblVal = 12.5;
  Put(&setSpeed, train, "Speed", d);
  EXPECT_EQ(setSpeed.hr, S_OK);
  Call(&speed2, train, "Speed", kMethodOrGet);
  EXPECT_EQ(speed2.result.fltVal, 12.5f);
  Put(&autopilot, train, "Autopilot", Bool(false));
  EXPECT_EQ(autopilot.hr, S_OK);
  Put(&panel, train, "Panel", Str("rest"));
  EXPECT_EQ(panel.hr, S_OK);
  // Comes before Reverse because a moving train refuses to be turned round.
  Call(&halt, train, "Halt", kMethodOrGet);
  EXPECT_TRUE(halt.Bool());
  Call(&reverse, train, "Reverse", kMethodOrGet);
  EXPECT_TRUE(reverse.Bool());
  Call(&callon, train, "AcceptCallOn", kMethodOrGet);
  EXPECT_TRUE(callon.Bool());
  Call(&kill, train, "Kill", kMethodOrGet);
  EXPECT_TRUE(kill.Bool());
  Reply all1, all2, all3;
  Call(&all1, app_, "CancelAllSignals", kMethodOrGet);
  Call(&all2, app_, "KillAllTrains", kMethodOrGet);
  Call(&all3, app_, "NormalAllSwitches", kMethodOrGet);
  // S_OK is zero, so the combined value equals it only if all three calls returned it.
  EXPECT_EQ(all1.hr | all2.hr | all3.hr, S_OK);
  for (IDispatch *x : {sig, ex, tr, sw, train}) x->Release();

  // Unknown elements, and a bad layout that leaves the loaded one in place.
  Reply none, badLoad, still;
  Call(&none, app_, "Signal", DISPATCH_METHOD, {I4(99)});
  EXPECT_EQ(none.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(none.description, "No signal 99 in the loaded interlocking");
  EXPECT_EQ(none.wCode, sim::kErrorCode);  // the error number crosses the transport beside it
  EXPECT_EQ(none.scode, sim::kNoElement);
  // /dev/zero never ends, so it must be refused for its file type before anything tries to read it
  // whole.
  Call(&badLoad, app_, "Load", DISPATCH_METHOD, {Str("/dev/zero")});
  EXPECT_EQ(badLoad.description, "/dev/zero: not a regular file");
  Call(&still, app_, "RelayState", DISPATCH_METHOD, {Str("103TR")});
  EXPECT_EQ(still.hr, S_OK);
  EXPECT_FALSE(still.Bool());  // still occupied by hand

  Reply quit;
  Call(&quit, app_, "QUIT", kMethodOrGet);
  // The server may be gone before its answer to QUIT arrives, so a lost connection counts as
  // success too.
  EXPECT_TRUE(quit.hr == S_OK || quit.hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE))
      << std::hex << quit.hr;
  std::string log = Log();
  // Each line only has to occur somewhere in the log; their order is not checked.
  for (const char *line : {"start", "loaded ", "legend: Demo starts", "show stops: tripping",
                           "window: minimize", "error to client: Switch 3 is locked", "quit"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(Server, TwoClientsShareOneInterlocking) {
  std::string layout = std::string(QELCO_SOURCE_DIR) + "/examples/junction.lay";
  Reply load;
  Call(&load, app_, "Load", DISPATCH_METHOD, {Str(layout)});
  ASSERT_EQ(load.hr, S_OK);
  CLSID clsid;
  std::u16string text(kClsid, kClsid + strlen(kClsid));
  CLSIDFromString(text.c_str(), &clsid);
  IDispatch *other = nullptr;
  // The second activation must reach the server that is already running. A separate one would have
  // no layout loaded, and the relay call below would fail.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void **>(&other)),
            S_OK);
  IDispatch *tr = Item("Track", 202);
  ASSERT_TRUE(tr);
  Reply put, seen;
  Put(&put, tr, "Occupied", Bool(true));
  Call(&seen, other, "RelayState", DISPATCH_METHOD, {Str("202TR")});
  EXPECT_EQ(seen.hr, S_OK);
  // Track 202 was occupied through app_, so a relay that reads down through other proves both see
  // one state.
  EXPECT_FALSE(seen.Bool());
  tr->Release();
  other->Release();
  Reply quit;
  Call(&quit, app_, "QUIT", kMethodOrGet);
}

// What a script passes reaches the members through the transport as it does in-process:
// numbers as text and as reals, a Boolean as text, a train's number as the result.
TEST_F(Server, ScriptShapedArgumentsAreConverted) {
  std::string layout = std::string(QELCO_SOURCE_DIR) + "/examples/junction.lay";
  Reply load, sig, track, put, occupied, train;
  Call(&load, app_, "Load", DISPATCH_METHOD, {Str(layout)});
  ASSERT_EQ(load.hr, S_OK);
  Call(&sig, app_, "Signal", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Str("12")});
  EXPECT_EQ(sig.result.vt, VT_DISPATCH) << std::hex << sig.hr;
  VARIANT real = Var(VT_R8);
  real.dblVal = 103.0;
  Call(&track, app_, "Track", DISPATCH_METHOD, {real});
  ASSERT_EQ(track.result.vt, VT_DISPATCH) << std::hex << track.hr;
  // The object is borrowed from track, whose destructor releases it, so there is no Release here.
  Put(&put, track.result.pdispVal, "Occupied", Str("True"));
  EXPECT_EQ(put.hr, S_OK);
  Call(&occupied, app_, "RelayState", DISPATCH_METHOD, {Str("103TR")});
  EXPECT_EQ(occupied.hr, S_OK);
  EXPECT_FALSE(occupied.Bool());  // occupied: the track relay is down
  VARIANT speed = Var(VT_R8);
  speed.dblVal = 20;
  // NewTrain(101, 20, "REST", "5"): the options by position, the last argument first.
  Call(&train, app_, "NewTrain", DISPATCH_METHOD, {Str("5"), Str("REST"), speed, I4(101)});
  EXPECT_EQ(train.hr, S_OK) << train.description;
  EXPECT_EQ(train.result.vt, VT_I4);
  // The number went in as the text 5 and comes back as a 32-bit integer.
  EXPECT_EQ(train.result.lVal, 5);
  Reply quit;
  Call(&quit, app_, "QUIT", kMethodOrGet);
}

// A client that holds a signal while another ends the simulator: its later calls fail and
// nothing is carried out after "quit".
TEST_F(Server, NothingIsServedAfterQuit) {
  std::string layout = std::string(QELCO_SOURCE_DIR) + "/examples/junction.lay";
  Reply load;
  Call(&load, app_, "Load", DISPATCH_METHOD, {Str(layout)});
  ASSERT_EQ(load.hr, S_OK);
  IDispatch *sig = Item("Signal", 12);
  ASSERT_TRUE(sig);
  Reply quit, after;
  Call(&quit, app_, "QUIT", DISPATCH_METHOD);
  EXPECT_EQ(quit.hr, S_OK);
  Call(&after, sig, "Initiate", DISPATCH_METHOD);
  // Which of the two errors appears depends on how the lost connection is noticed, so both are
  // accepted.
  EXPECT_TRUE(after.hr == RPC_E_DISCONNECTED ||
              after.hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE))
      << std::hex << after.hr;
  // Releasing must work with the server gone, and the count of 0 shows that this was the last
  // reference held here.
  EXPECT_EQ(sig->Release(), 0u);
  std::string log = Log();
  size_t at = log.find(" quit\n");
  ASSERT_NE(at, std::string::npos) << log;
  // The search starts at the quit entry, so only an initiate logged after it fails the test.
  EXPECT_EQ(log.find("initiate", at), std::string::npos) << log;
}

}  // namespace
