// The application object's members, called in-process through IDispatch.
#include "platform/files.h"
#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace simtest {
namespace {

// Drives the application object by member name and checks both the reply and the simulator behind
// it. Each test builds VARIANT arguments, sends them through Call and reads the HRESULT, value or
// error text from a Reply. The Automation tests then look at t.s and t.il() directly, so that a
// call is judged by what it did to the model and not only by its answer. The first test has no
// fixture: it makes a simulator from a null pointer and owns, and so must release, the application
// object over it.
TEST(EmptySimulator, LookupsSayThatNothingIsLoaded) {
  auto empty = std::make_shared<sim::Simulator>(nullptr);
  IDispatch *app = sim::NewApplication(empty);
  struct Case {
    const char *member;
    VARIANT arg;
  } cases[] = {
      {"Signal", I4(2)}, {"ExitLight", I4(14)}, {"Track", I4(101)},
      {"Switch", I4(3)}, {"Train", I4(1)},      {"RelayState", Str("12HR")},
  };
  // Call frees string arguments after the call, and the VARIANT passed is a plain copy of c.arg,
  // so each row is good for one call.
  for (Case &c : cases) {
    Reply r;
    Call(&r, app, c.member, DISPATCH_METHOD, {c.arg});
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << c.member;
    EXPECT_EQ(r.description, "No interlocking is loaded") << c.member;
  }
  app->Release();
}

// Load is all or nothing: whether the file fails to parse or cannot be read as a layout, the
// junction in use and the state of its signals stay.
TEST_F(Automation, FailedLoadLeavesTheInterlockingAsItWas) {
  // A route is set first so that there is state to lose: a junction loaded afresh would have
  // signal 12, but not initiated.
  ASSERT_TRUE(t.Route(12, 14));
  char dir[] = "/tmp/simloadXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string bad = std::string(dir) + "/bad.lay";
  FILE *f = fopen(bad.c_str(), "w");
  fputs("section 1 100\nsection 2 oops\n", f);
  fclose(f);
  Reply r, d;
  Call(&r, app, "Load", DISPATCH_METHOD, {Str(bad)});
  EXPECT_EQ(r.description, bad + ":2: expected a length in metres, found 'oops'");
  EXPECT_NE(t.il().FindSignal(12), sim::kNone);
  EXPECT_TRUE(t.il().Initiated(t.Sig(12)));
  // A directory fails before there is any line to blame, so its message carries the path without a
  // line number.
  Call(&d, app, "Load", DISPATCH_METHOD, {Str(dir)});
  EXPECT_EQ(d.description, std::string(dir) + ": is a directory, not a layout file");
  EXPECT_TRUE(t.il().Initiated(t.Sig(12)));
  RemoveTree(dir);
}

TEST_F(Automation, CreateTrainWithNamedOptions) {
  std::u16string m = u"CREATETRAIN", p = u"PANEL", s = u"SPEED", i = u"ID", c = u"CONTROLMODE";
  LPOLESTR names[5] = {&m[0], &p[0], &s[0], &i[0], &c[0]};
  DISPID ids[5];
  // The option names resolve only together with their method: ids[0] is CREATETRAIN and ids[1] to
  // ids[4] are its options, in the order of names.
  ASSERT_EQ(app->GetIDsOfNames(IID_NULL, names, 5, 0, ids), S_OK);
  LONG cell = 0;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &cell;
  Reply r;
  // Arguments run last to first with the named ones in front, so ids[1] goes with "min", ids[2]
  // with "12.5" and so on. The two left over are positional: read backwards they are track 101,
  // then the variable that receives the train number.
  Call(&r, app, "CREATETRAIN", DISPATCH_METHOD,
       {Str("min"), Str("12.5"), Str("7"), Str("manual"), ref, I4(101)},
       {ids[1], ids[2], ids[3], ids[4]});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  EXPECT_EQ(cell, 7);
  const sim::Train *tr = t.s->trains().Find(7);
  ASSERT_NE(tr, nullptr);
  EXPECT_FALSE(tr->autopilot);
  EXPECT_EQ(tr->speed, 12.5);
  EXPECT_EQ(tr->panel, sim::PanelState::kMin);
  // A speed too small for full precision is a speed all the same.
  Reply tiny;
  // 1e-320 lies below the smallest normal double, about 2.2e-308. Reading it can raise a range
  // error though the value is usable, so that error alone must not refuse the speed.
  Call(&tiny, app, "CREATETRAIN", DISPATCH_METHOD, {Str("1e-320"), Str("8"), ref, I4(102)},
       {ids[2], ids[3]});
  ASSERT_EQ(tiny.hr, S_OK) << tiny.description;
  ASSERT_NE(t.s->trains().Find(8), nullptr);
  EXPECT_EQ(t.s->trains().Find(8)->speed, 1e-320);
  // Without options: the next free number, on autopilot.
  Reply d;
  Call(&d, app, "CREATETRAIN", DISPATCH_METHOD, {ref, I4(202)});
  ASSERT_EQ(d.hr, S_OK);
  // Trains 7 and 8 exist by now, and the number given is 1: the lowest free one, not one past the
  // highest.
  EXPECT_EQ(cell, 1);

  // The first args belong to the ids in named. The row for track 101 needs train 7 from above to
  // be still standing there.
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
    // Every row's ref points at this one cell, so it is cleared each time to show that a refused
    // call writes no train number.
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
  // Words match in any letter case. For ShowStops and Window an unknown word is no error: the call
  // succeeds and returns false. For RelayState false is the relay's own reading.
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
  // Nothing has been routed, created or thrown here, and the calls must still succeed with nothing
  // to do.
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
  // Only this callback sets the flag, so a true value shows that QUIT reached onQuit before the
  // call returned.
  t.s->onQuit = [&quit] { quit = true; };
  Reply q;
  Call(&q, app, "QUIT", kMethodOrGet);
  EXPECT_EQ(q.hr, S_OK);
  EXPECT_TRUE(quit);
}

// AdvanceClock moves a frozen model in the serve loop's 50 ms steps: the same place as
// stepping it by hand, and a count it cannot take is refused without moving anything.
TEST_F(Automation, AdvanceClockStepsLikeTheServeLoop) {
  // A second simulator with the same train at the same place and speed serves as the reference.
  simtest::Sim byHand;
  int a = 0, b = 0;
  std::string err;
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 0, 7, true, sim::PanelState::kRest, &a, &err));
  ASSERT_TRUE(
      byHand.s->trains().Create(byHand.Tr(101), 0, 7, true, sim::PanelState::kRest, &b, &err));
  Reply r;
  Call(&r, app, "AdvanceClock", DISPATCH_METHOD, {I4(1234)});
  EXPECT_EQ(r.hr, S_OK);
  // 1234 ms is 24 steps of 50 ms, which make 1200, and a last one of 34 ms.
  for (int i = 0; i < 24; i++) byHand.s->Advance(0.05);
  byHand.s->Advance(0.034);
  const sim::Train *moved = t.s->trains().Find(a);
  // The positions are compared exactly, which holds only if both sides took the same steps in the
  // same order; a single step of 1.234 s could round differently.
  EXPECT_EQ(moved->head, byHand.s->trains().Find(b)->head);
  EXPECT_EQ(moved->occupies, byHand.s->trains().Find(b)->occupies);
  // Without this the test would also pass if neither train had moved.
  EXPECT_GT(moved->head, 0);

  double head = moved->head;
  // The two values lie just outside the range, one below 0 and one above a day of 86400000 ms.
  for (LONG bad : {-1, 24 * 60 * 60 * 1000 + 1}) {
    Reply no;
    Call(&no, app, "AdvanceClock", DISPATCH_METHOD, {I4(bad)});
    EXPECT_EQ(no.hr, DISP_E_EXCEPTION) << bad;
    EXPECT_EQ(no.description,
              "AdvanceClock takes milliseconds from 0 to 86400000, not " + std::to_string(bad));
  }
  EXPECT_EQ(t.s->trains().Find(a)->head, head);
}

// ElementNames lists what the loaded junction holds, and every relay name it lists is one
// RelayState answers.
TEST_F(Automation, ElementNamesOfTheLoadedInterlocking) {
  std::string err;
  int train = 0;
  // The train is there so that the Train list has an entry; its expected text is built from the
  // number Create gave.
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 0, 7, true, sim::PanelState::kRest, &train, &err));
  const struct {
    const char *kind;
    std::string names;
  } cases[] = {
      {"Signal", "12 16 22"},
      {"exitlight", "14 18 20 24"},
      {"Switch", "3 5"},
      {"Train", std::to_string(train)},
      {"route", "12-14 12-20 16-18 16-24 22-18 22-24"},
  };
  for (const auto &c : cases) {
    Reply r;
    Call(&r, app, "ElementNames", DISPATCH_METHOD, {Str(c.kind)});
    EXPECT_EQ(r.hr, S_OK) << c.kind;
    EXPECT_EQ(r.Text(), c.names) << c.kind;
  }
  Reply tracks, relays;
  Call(&tracks, app, "ElementNames", DISPATCH_METHOD, {Str("Track")});
  // The spaces added at both ends let the search match 101 as a whole name, even first or last in
  // the list, and not as part of a longer one.
  EXPECT_NE((" " + tracks.Text() + " ").find(" 101 "), std::string::npos) << tracks.Text();
  Call(&relays, app, "ElementNames", DISPATCH_METHOD, {Str("Relay")});
  // The added space ends the last name like the others, so the loop needs no special case: "12HR
  // 3NWK " gives the names at 0 and 5, then finds no space from 10 on and stops.
  std::string text = relays.Text() + " ";
  int count = 0;
  for (size_t at = 0, end; (end = text.find(' ', at)) != std::string::npos; at = end + 1) {
    Reply state;
    Call(&state, app, "RelayState", DISPATCH_METHOD, {Str(text.substr(at, end - at))});
    EXPECT_EQ(state.hr, S_OK) << text.substr(at, end - at) << ": " << state.description;
    count++;
  }
  // Guards against a list so short that the loop above proved little.
  EXPECT_GT(count, 20);
  EXPECT_NE(text.find("12HR "), std::string::npos);
  EXPECT_NE(text.find("3NWK "), std::string::npos);
  EXPECT_NE(text.find("12ASR "), std::string::npos);

  Reply no;
  Call(&no, app, "ElementNames", DISPATCH_METHOD, {Str("Bridge")});
  EXPECT_EQ(no.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(no.description,
            "ElementNames kind must be Signal, ExitLight, Track, Switch, Train, Route or Relay, "
            "not 'Bridge'");
}

// RelayStates reads many relays in one call, in the order named; a bad name refuses the
// whole call with RelayState's reason.
TEST_F(Automation, RelayStatesReadsManyRelaysInOneCall) {
  std::string err;
  // Route 12-14 is set so that the relays read below are a mix of both states.
  ASSERT_TRUE(t.s->il().Initiate(t.Sig(12)));
  ASSERT_TRUE(t.s->il().Exit(t.s->il().FindExit(14), &err)) << err;
  // The reply has one digit for each name, 1 for a relay that RelayState would call true. Extra
  // spaces count for nothing, letter case is ignored, and an empty list gives an empty text, not
  // an error.
  const struct {
    const char *names, *states;
  } cases[] = {
      {"12RSR 12HR 12DR 3LK 101TR 201RR", "110110"},
      {"  14esr   3RWK ", "10"},
      {"", ""},
  };
  for (const auto &c : cases) {
    Reply r;
    Call(&r, app, "RelayStates", DISPATCH_METHOD, {Str(c.names)});
    EXPECT_EQ(r.hr, S_OK) << c.names;
    EXPECT_EQ(r.Text(), c.states) << c.names;
  }
  Reply bad;
  // 12HR alone would be answered; the error shows that no partial text comes back for it.
  Call(&bad, app, "RelayStates", DISPATCH_METHOD, {Str("12HR 99HR")});
  EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(bad.description, "No signal 99 in the loaded interlocking for relay 99HR");
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

// Each kind of object has its own type id, the same for every object of that kind: the
// transport lets clients keep the dispatch ids a name resolves to by it.
TEST_F(Automation, TypeIdsFollowTheMemberTables) {
  IDispatch *s12 = Item("Signal", 12);
  IDispatch *s16 = Item("Signal", 16);
  IDispatch *exit14 = Item("ExitLight", 14);
  IDispatch *track = Item("Track", 101);
  IDispatch *sw = Item("Switch", 3);
  // Item returns null when a lookup fails, so all five are checked before use.
  ASSERT_TRUE(s12 && s16 && exit14 && track && sw);
  EXPECT_EQ(sim::TypeIdOf(app), sim::kApplicationType);
  EXPECT_EQ(sim::TypeIdOf(s12), sim::TypeIdOf(s16));
  std::vector<DWORD> ids = {sim::TypeIdOf(app), sim::TypeIdOf(s12), sim::TypeIdOf(exit14),
                            sim::TypeIdOf(track), sim::TypeIdOf(sw)};
  // Compares each pair once and also rules out 0 as a type id.
  for (size_t a = 0; a < ids.size(); a++) {
    EXPECT_NE(ids[a], 0u);
    for (size_t b = a + 1; b < ids.size(); b++) EXPECT_NE(ids[a], ids[b]);
  }
  for (IDispatch *d : {s12, s16, exit14, track, sw}) d->Release();
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

// Why answers the reason for the last call of this client that was refused or answered no;
// a call that succeeds leaves it, and another client's refusals are its own.
TEST_F(Automation, WhyExplainsThisClientsLastRefusal) {
  auto why = [](IDispatch *client) {
    Reply r;
    Call(&r, client, "Why", kMethodOrGet);
    EXPECT_EQ(r.hr, S_OK);
    return r.Text();
  };
  EXPECT_EQ(why(app), "");
  IDispatch *other = sim::NewApplication(t.s);
  IDispatch *sig22 = Item("Signal", 22), *sig16 = Item("Signal", 16), *ex18 = Item("ExitLight", 18),
            *ex24 = Item("ExitLight", 24), *sw5 = Item("Switch", 5);
  ASSERT_TRUE(sig22 && sig16 && ex18 && ex24 && sw5);
  const struct {
    IDispatch *obj;
    const char *member;
    std::vector<VARIANT> args;
    HRESULT hr;
    const char *why;  // what Why answers after the call
  } steps[] = {
      {ex18,
       "Exit",
       {},
       DISP_E_EXCEPTION,
       "Exit 18 is not lit: route 16-18: signal 16 is not initiated; route 22-18: signal 22 is "
       "not initiated"},
      {sig22,
       "Initiate",
       {},
       S_OK,  // lights both exits: the last refusal stands
       "Exit 18 is not lit: route 16-18: signal 16 is not initiated; route 22-18: signal 22 is "
       "not initiated"},
      {ex24, "Exit", {}, S_OK, ""},
      {sig16,
       "Initiate",
       {},
       S_OK,
       "Signal 16 lit no exit: route 16-24: track 104 is in route 22-24; route 16-18: track 104 "
       "is in route 22-24"},
      {ex18,
       "Lit",
       {},
       S_OK,
       "Exit 18 is not lit: route 16-18: signal 16 is not initiated; route 22-18: signal 22 has "
       "route 22-24 set"},
      {sw5,
       "Throw",
       {Bool(false), Bool(false)},
       DISP_E_EXCEPTION,
       "Switch 5 is locked in route 22-24"},
  };
  std::string last;
  for (const auto &s : steps) {
    Reply r;
    Call(&r, s.obj, s.member, kMethodOrGet, s.args);
    EXPECT_EQ(r.hr, s.hr) << s.member << " " << r.description;
    if (*s.why) last = s.why;
    EXPECT_EQ(why(app), last) << s.member;
  }
  EXPECT_EQ(why(other), "");  // none of those calls was the other client's
  for (IDispatch *d : {sig22, sig16, ex18, ex24, sw5, other}) d->Release();
}

}  // namespace
}  // namespace simtest
