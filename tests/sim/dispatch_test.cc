// The member tables: names resolved ignoring case, call kinds, argument counts and types
// checked before a handler runs, and errors returned as server exceptions.
#include "sim/automation/interfaces.h"
#include "tests/sim/automation_fixture.h"
#include "tests/typelib_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {
namespace {

TEST_F(Automation, NamesResolveIgnoringCaseWithOneIdPerMember) {
  EXPECT_EQ(Id(app, "quit"), Id(app, "QUIT"));
  EXPECT_EQ(Id(app, "relaystate"), Id(app, "RelayState"));
  EXPECT_NE(Id(app, "Load"), Id(app, "Remark"));
  // GetIDsOfNames takes pointers to non-const characters, so the name lives in a string of its own
  // rather than a literal.
  std::u16string n = u"NoSuchMember";
  LPOLESTR names[1] = {&n[0]};
  DISPID id = 0;
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // The id starts at 0 so that this shows the failed lookup itself stored DISPID_UNKNOWN.
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(Automation, CreateTrainOptionNamesResolveWithTheMethod) {
  std::u16string m = u"CREATETRAIN", a = u"panel", b = u"COLOUR", c = u"Speed";
  LPOLESTR names[4] = {&m[0], &a[0], &b[0], &c[0]};
  DISPID ids[4] = {0, 0, 0, 0};
  // One unknown name fails the call as a whole, yet the other slots are still filled: the method's
  // id in slot 0, argument ids after it, and DISPID_UNKNOWN for COLOUR alone.
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], Id(app, "CREATETRAIN"));
  EXPECT_GT(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  EXPECT_GT(ids[3], 0);
  EXPECT_NE(ids[1], ids[3]);
  // The method name and two option names, with the unknown one left out, so the whole lookup
  // succeeds.
  LPOLESTR two[3] = {&m[0], &a[0], &c[0]};
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, two, 3, 0, ids), S_OK);
}

TEST_F(Automation, ErrorsAreServerExceptionsThatSayWhat) {
  struct Case {
    const char *member;
    VARIANT arg;
    std::string err;
    HRESULT scode;
  } cases[] = {
      {"Signal", I4(99), "No signal 99 in the loaded interlocking", sim::kNoElement},
      {"ExitLight", I4(16), "No exit light 16 in the loaded interlocking", sim::kNoElement},
      {"Track", I4(0), "No track 0 in the loaded interlocking", sim::kNoElement},
      {"Switch", I4(7), "No switch 7 in the loaded interlocking", sim::kNoElement},
      {"Train", I4(3), "No train 3 in the simulation", sim::kNoElement},
      {"RelayState", Str("12XY"), "No relay kind 'XY' in relay name 12XY", sim::kNoElement},
      {"RelayState", Str("HR12"),
       "Relay name 'HR12' is not a number followed by letters, such as 12HR", sim::kBadValue},
      {"ElementNames", Str("Bridge"),
       "ElementNames kind must be Signal, ExitLight, Track, Switch, Train, Route or Relay, not "
       "'Bridge'",
       sim::kBadValue},
      {"AdvanceClock", I4(-1), "AdvanceClock takes milliseconds from 0 to 86400000, not -1",
       sim::kBadValue},
      {"Status", Str("yaml"), "Status takes text or json, not 'yaml'", sim::kBadValue},
      {"Status", Str("text"), "This simulator gives no status", sim::kRefused},  // no view code
      {"Load", Str("/nonexistent/x.lay"), "/nonexistent/x.lay: No such file or directory",
       sim::kBadLayout},
  };
  for (Case &c : cases) {
    Reply r;
    Call(&r, app, c.member, DISPATCH_METHOD, {c.arg});
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << c.member;
    EXPECT_EQ(r.source, "QELMA");
    EXPECT_EQ(r.description, c.err);
    // wCode stays as it always was, so a client's output does not change; scode says which
    // kind of refusal it is, in the interface facility.
    EXPECT_EQ(r.wCode, sim::kErrorCode);
    EXPECT_EQ(r.scode, c.scode) << c.member;
    EXPECT_EQ(HRESULT_FACILITY(r.scode), 4) << c.member;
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
      {sig, "Cancel", DISPATCH_PROPERTYGET, {}, {}, DISP_E_MEMBERNOTFOUND, 12345},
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
      {app, "Signal", DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, 12345},
      {app, "CREATETRAIN", DISPATCH_METHOD, {I4(101)}, {}, DISP_E_BADPARAMCOUNT, 12345},
      // Left out in a place the member does not take as optional: not found, at its index.
      {sig, "FullSigWin", DISPATCH_METHOD, {Omitted()}, {}, DISP_E_PARAMNOTFOUND, 0},
      {app, "CREATETRAIN", DISPATCH_METHOD, {Omitted(), I4(101)}, {}, DISP_E_PARAMNOTFOUND, 0},
      {sig, "FullSigWin", DISPATCH_METHOD, {Str("yes")}, {}, DISP_E_TYPEMISMATCH, 0},
      {app, "Load", DISPATCH_METHOD, {Null()}, {}, DISP_E_TYPEMISMATCH, 0},
      {app, "Signal", DISPATCH_METHOD, {Str("twelve")}, {}, DISP_E_TYPEMISMATCH, 0},
      {app, "Signal", DISPATCH_METHOD, {R8(3e10)}, {}, DISP_E_OVERFLOW, 0},
      {tr, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, {}, DISP_E_PARAMNOTFOUND, 0},
      {tr, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, {1}, DISP_E_PARAMNOTFOUND, 0},
      {tr, "Occupied", DISPATCH_PROPERTYPUT, {}, {}, DISP_E_BADPARAMCOUNT, 12345},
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

// The shapes scripts pass: a VBScript variable arrives as VT_BYREF|VT_VARIANT, a JScript
// number as VT_R8, a numeric text as VT_BSTR; each reaches the member as its own type.
TEST_F(Automation, ScriptArgumentsAreConverted) {
  // These two are named variables because the RefVar rows hold only their addresses.
  VARIANT twelve = I4(12), relay = Str("12HR");
  struct Case {
    const char *member;
    VARIANT arg;
  } cases[] = {
      {"Signal", RefVar(&twelve)}, {"Signal", Str("12")},          {"Signal", R8(12.0)},
      {"Track", Str("101")},       {"RelayState", RefVar(&relay)}, {"ExitLight", R8(14.4)},
  };
  for (Case &c : cases) {
    Reply r;
    // R8(14.4) reaches exit light 14 because a real is rounded to the nearest whole number before
    // the lookup.
    Call(&r, app, c.member, DISPATCH_METHOD, {c.arg});
    EXPECT_EQ(r.hr, S_OK) << c.member << " " << c.arg.vt << " " << r.description;
  }
  // The table refers to this string only by address, so it is freed here, after the last call that
  // reads it.
  VariantClear(&relay);
  IDispatch *tr = Item("Track", 103);
  IDispatch *sig = Item("Signal", 16);
  ASSERT_TRUE(tr && sig);
  Reply occ, vac, fsd;
  Call(&occ, tr, "Occupied", DISPATCH_PROPERTYPUT, {Str("True")}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(occ.hr, S_OK);
  EXPECT_TRUE(t.il().sections()[t.Tr(103)].Occupied());
  // Vacates the track again: the number 0 converts to False, as "True" above converted to a
  // Boolean.
  Call(&vac, tr, "Occupied", DISPATCH_PROPERTYPUT, {I4(0)}, {DISPID_PROPERTYPUT});
  EXPECT_FALSE(t.il().sections()[t.Tr(103)].Occupied());
  Call(&fsd, sig, "FullSigWin", DISPATCH_METHOD, {I4(1)});
  EXPECT_EQ(fsd.hr, S_OK);
  EXPECT_EQ(t.log.back(), "show full display of signal 16");
  int n = t.NewTrain(201);
  Reply get, speed;
  Call(&get, app, "Train", DISPATCH_METHOD, {I4(n)});
  ASSERT_EQ(get.result.vt, VT_DISPATCH);
  // The train object is borrowed from get.result, so get has to stay in scope until this call is
  // done.
  Call(&speed, get.result.pdispVal, "Speed", DISPATCH_PROPERTYPUT, {Str("15")},
       {DISPID_PROPERTYPUT});
  EXPECT_EQ(speed.hr, S_OK);
  EXPECT_EQ(t.TrainNo(n).speed, 15);
  tr->Release();
  sig->Release();
}

// A property's get and a query answer a call made either way; a method that acts does not
// run on a property get.
TEST_F(Automation, MethodOrGetMembersAnswerBothKinds) {
  IDispatch *sig = Item("Signal", 12);
  ASSERT_TRUE(sig);
  // Late-bound callers cannot always tell a property from a method without arguments, so members
  // that only answer must accept either flag.
  for (WORD flags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_PROPERTYGET)}) {
    Reply aspect, dir, item;
    Call(&aspect, sig, "Aspect", flags);
    EXPECT_EQ(aspect.Text(), "STOP") << flags;
    Call(&dir, app, "SysDirectory", flags);
    EXPECT_EQ(dir.hr, S_OK) << flags;
    Call(&item, app, "Signal", flags, {I4(12)});
    EXPECT_EQ(item.result.vt, VT_DISPATCH) << flags;
  }
  Reply initiate;
  Call(&initiate, sig, "Initiate", DISPATCH_PROPERTYGET);
  EXPECT_EQ(initiate.hr, DISP_E_MEMBERNOTFOUND);
  // The refusal alone would not show that the handler was held back; the signal's state does.
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));
  sig->Release();
}

TEST_F(Automation, TrainsFromScriptsWithoutALongCell) {
  VARIANT var;
  VariantInit(&var);  // a VBScript variable not yet given a value
  Reply r;
  Call(&r, app, "CREATETRAIN", DISPATCH_METHOD, {RefVar(&var), I4(201)});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  EXPECT_EQ(var.vt, VT_I4);
  EXPECT_EQ(var.lVal, 1);
  // The number as the result, options by name as CREATETRAIN takes them.
  std::u16string m = u"NewTrain", id = u"ID";
  LPOLESTR names[2] = {&m[0], &id[0]};
  DISPID ids[2];
  ASSERT_EQ(app->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  Reply nt;
  Call(&nt, app, "NewTrain", DISPATCH_METHOD, {I4(9), Str("203")}, {ids[1]});
  ASSERT_EQ(nt.hr, S_OK) << nt.description;
  EXPECT_EQ(nt.result.vt, VT_I4);
  EXPECT_EQ(nt.result.lVal, 9);
  EXPECT_NE(t.s->trains().Find(9), nullptr);
  // By position, for languages without named arguments; one may be left out.
  Reply pos;
  Call(&pos, app, "NewTrain", DISPATCH_METHOD,
       {Str("manual"), Str("4"), Omitted(), R8(20), I4(105)});
  ASSERT_EQ(pos.hr, S_OK) << pos.description;
  EXPECT_EQ(pos.result.lVal, 4);
  ASSERT_NE(t.s->trains().Find(4), nullptr);
  EXPECT_EQ(t.s->trains().Find(4)->speed, 20);
  EXPECT_FALSE(t.s->trains().Find(4)->autopilot);
  Reply taken, missing;
  Call(&taken, app, "NewTrain", DISPATCH_METHOD, {I4(9), Str("101")}, {ids[1]});
  EXPECT_EQ(taken.description, "Train 9 already exists");
  EXPECT_EQ(taken.scode, sim::kRefused);
  Call(&missing, app, "CREATETRAIN", DISPATCH_METHOD, {I4(101)});
  EXPECT_EQ(missing.hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(Automation, EachKindOfRefusalHasItsNumber) {
  // A second application on a simulator of its own with nothing loaded; the fixture's already has
  // a layout. Its log lines are dropped, so t.log is untouched.
  IDispatch *bare =
      sim::NewApplication(std::make_shared<sim::Simulator>([](const std::string &) {}));
  Reply none;
  Call(&none, bare, "Signal", DISPATCH_METHOD, {I4(12)});
  EXPECT_EQ(none.description, "No interlocking is loaded");
  EXPECT_EQ(none.scode, sim::kNoLayout);
  bare->Release();

  IDispatch *ex = Item("ExitLight", 14), *sw = Item("Switch", 3);
  ASSERT_TRUE(ex && sw);
  Reply notLit, locked, badSpeed;
  // No signal has been initiated yet, so no exit is lit. This has to run before the route is set
  // below.
  Call(&notLit, ex, "Exit", DISPATCH_METHOD);
  EXPECT_EQ(notLit.description, "Exit 14 is not lit");
  EXPECT_EQ(notLit.scode, sim::kRefused);
  ASSERT_TRUE(t.Route(12, 14));
  // Read from the back, the first argument is True and the second False. Route 12-14 has switch 3
  // locked, so the throw is refused.
  Call(&locked, sw, "Throw", DISPATCH_METHOD, {Bool(false), Bool(true)});
  EXPECT_EQ(locked.scode, sim::kRefused) << locked.description;
  int n = t.NewTrain(201);
  IDispatch *tr = Item("Train", n);
  ASSERT_TRUE(tr);
  // 5000 converts to a real without trouble, so this is a bad value reported by the member, not a
  // type mismatch.
  Call(&badSpeed, tr, "Speed", DISPATCH_PROPERTYPUT, {R8(5000)}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(badSpeed.scode, sim::kBadValue) << badSpeed.description;
  ex->Release();
  sw->Release();
  tr->Release();
}

// After QUIT nothing more is carried out: every call on any object handed out fails as a call
// on a disconnected object, at once; releases still complete.
TEST_F(Automation, AfterQuitEveryCallIsDisconnected) {
  // Fetched before QUIT, since afterwards the application hands out nothing more.
  IDispatch *sig = Item("Signal", 12);
  ASSERT_TRUE(sig);
  Reply q;
  Call(&q, app, "QUIT", DISPATCH_METHOD);
  ASSERT_EQ(q.hr, S_OK);
  // Taken after QUIT, so its own log lines do not count; the later calls must add none.
  size_t logged = t.log.size();
  Reply init, again;
  Call(&init, sig, "Initiate", DISPATCH_METHOD);
  EXPECT_EQ(init.hr, RPC_E_DISCONNECTED);
  Call(&again, app, "Signal", DISPATCH_METHOD, {I4(12)});
  EXPECT_EQ(again.hr, RPC_E_DISCONNECTED);
  std::u16string name = u"Initiate";
  LPOLESTR names[1] = {&name[0]};
  DISPID id = 0;
  EXPECT_EQ(sig->GetIDsOfNames(IID_NULL, names, 1, 0, &id), RPC_E_DISCONNECTED);
  UINT count = 9;
  EXPECT_EQ(sig->GetTypeInfoCount(&count), RPC_E_DISCONNECTED);
  // Checked in the interlocking itself: the error code alone would not prove that Initiate was not
  // carried out.
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));
  EXPECT_EQ(t.log.size(), logged);
  // Zero means the last reference went: being disconnected must not keep the object alive.
  EXPECT_EQ(sig->Release(), 0u);
}

// Each object is also its own dispatch interface of the type library, and no other one.
TEST_F(Automation, ObjectsAnswerForTheirDispatchInterface) {
  IDispatch *sig = Item("Signal", 12);
  ASSERT_TRUE(sig);
  struct Case {
    IDispatch *obj;
    const IID &iid;
    HRESULT hr;
  } cases[] = {
      {app, sim::kIidApplication, S_OK},
      {sig, sim::kIidSignal, S_OK},
      {app, sim::kIidSignal, E_NOINTERFACE},
      {sig, sim::kIidTrain, E_NOINTERFACE},
  };
  for (const Case &c : cases) {
    void *p = nullptr;
    EXPECT_EQ(c.obj->QueryInterface(c.iid, &p), c.hr);
    // A granted interface must be the very same pointer, and a refused one must leave p null.
    EXPECT_EQ(p == c.obj, c.hr == S_OK);
    // A successful QueryInterface adds a reference, which is given back here.
    if (p) static_cast<IDispatch *>(p)->Release();
  }
  UINT count = 9;
  EXPECT_EQ(sig->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);  // no type library on this system
  sig->Release();
}

// The names the type library source the build wrote (qelma.idl) declares, listed as
// docs/qelma.md lists them: a property once and without parentheses, a method with the names
// of its parameters.
std::string IdlNames(const std::string &idl) {
  static const std::regex kLibrary("^library (\\w+)");
  static const std::regex kType("^\\s*(interface|dispinterface|coclass) (\\w+)");
  static const std::regex kMember(
      "\\[id\\(\\d+\\)(, (propget|propput))?\\][^(]*?(\\w+)\\(([^)]*)\\)");
  static const std::regex kAttributes("\\[[^\\]]*\\]");
  static const std::regex kParameter("(\\w+)\\s*$");
  std::istringstream in(idl);
  std::string out;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, kLibrary)) {
      out += "library " + m[1].str() + "\n";
    } else if (std::regex_search(line, m, kType)) {
      out += m[1].str() + " " + m[2].str() + "\n";
    } else if (std::regex_search(line, m, kMember)) {
      if (m[2] == "propput") continue;
      out += "  " + m[3].str();
      if (m[2] == "propget") {
        out += "\n";
        continue;
      }
      std::string params = std::regex_replace(m[4].str(), kAttributes, ""), list;
      for (size_t at = 0; at < params.size();) {
        size_t comma = params.find(',', at);
        if (comma == std::string::npos) comma = params.size();
        std::smatch p;
        std::string piece = params.substr(at, comma - at);
        if (std::regex_search(piece, p, kParameter))
          list += (list.empty() ? "" : ", ") + p[1].str();
        at = comma + 1;
      }
      out += "(" + list + ")\n";
    }
  }
  return out;
}

// Every name the type library holds is spelt as the documents spell it: the library is
// written from the member descriptions, and a name the descriptions spell otherwise shows.
TEST_F(Automation, TheTypeLibraryNamesWhatTheDocumentsName) {
  std::ifstream in(QELMA_IDL_PATH);
  ASSERT_TRUE(in) << QELMA_IDL_PATH;
  std::stringstream idl;
  idl << in.rdbuf();
  std::string documented = typelib_names::Documented(QELCO_SOURCE_DIR);
  ASSERT_NE(documented, "");
  EXPECT_EQ(IdlNames(idl.str()), documented);
}

// Each object's members are the ones described (members.h), in that order with those ids,
// each bound to a handler, and the object's interface is the one the description names.
TEST_F(Automation, EveryDescribedMemberHasAHandler) {
  struct Object {
    const char *object;
    IDispatch *obj;
    const IID &iid;
  } objects[] = {{"App", app, sim::kIidApplication},
                 {"Signal", Item("Signal", 12), sim::kIidSignal},
                 {"ExitLight", Item("ExitLight", 14), sim::kIidExitLight},
                 {"Track", Item("Track", 101), sim::kIidTrack},
                 {"Switch", Item("Switch", 3), sim::kIidSwitch},
                 {"Train", Item("Train", t.NewTrain(101)), sim::kIidTrain}};
  ASSERT_EQ(sim::kObjectDescriptionCount, sizeof objects / sizeof objects[0]);
  for (size_t k = 0; k < sim::kObjectDescriptionCount; k++) {
    const Object &o = objects[k];
    ASSERT_TRUE(o.obj) << o.object;
    const sim::ObjectDescription &described = sim::kObjectDescriptions[k];
    EXPECT_STREQ(described.object, o.object);
    const sim::MemberTable &table = dynamic_cast<sim::DispatchObject *>(o.obj)->table();
    ASSERT_EQ(table.count, described.count) << o.object;
    for (size_t i = 0; i < table.count; i++) {
      EXPECT_STREQ(table.members[i].name, described.members[i].name);
      EXPECT_EQ(table.members[i].id, described.members[i].id) << described.members[i].name;
      EXPECT_NE(table.members[i].handler, nullptr) << o.object << "." << described.members[i].name;
    }
    const IID &iid = o.iid;
    char uuid[40];
    snprintf(uuid, sizeof uuid, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             (unsigned)iid.Data1, iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2],
             iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    EXPECT_STREQ(uuid, described.uuid) << o.object;
    if (o.obj != app) o.obj->Release();
  }
}

}  // namespace
}  // namespace simtest
