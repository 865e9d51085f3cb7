// The signal, exit light, track, switch and train objects' members, called in-process.
#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simtest {
namespace {

// Takes one route through its life by way of the automation members. The order matters: Initiate
// lights the exit, Exit sets route 12-14, and that route makes the track routed and locks switch 3
// for the refused throw. Cancel must come before the second throw, which would otherwise be
// refused like the first.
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
  EXPECT_TRUE(r3.Bool());
  Call(&r4, ex, "Exit", kMethodOrGet);
  EXPECT_EQ(r4.hr, S_OK);
  Call(&r5, sig, "Aspect", kMethodOrGet);
  // Route 12-14 ends at signal 16, which is still at stop, so signal 12 shows APPROACH and not
  // CLEAR.
  EXPECT_EQ(r5.Text(), "APPROACH");
  Call(&r6, tr, "Routed", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(r6.Bool());

  Reply lock;
  // IDispatch takes arguments last first, so the list gives the hold flag and then the reverse
  // flag: hold false, reverse true. Swapped, the call would ask for normal, where the switch
  // already lies, and would not try to move it.
  Call(&lock, sw, "Throw", DISPATCH_METHOD, {Bool(false), Bool(true)});  // (reverse, no hold)
  EXPECT_EQ(lock.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(lock.description, "Switch 3 is locked in route 12-14");
  Reply fsd, fl, ufl, cancel;
  Call(&fsd, sig, "FullSigWin", DISPATCH_METHOD, {Bool(true)});
  EXPECT_EQ(fsd.hr, S_OK);
  EXPECT_TRUE(t.il().signals()[t.Sig(12)].fullWindow);
  Call(&fl, sig, "Fleet", kMethodOrGet);
  EXPECT_TRUE(t.il().signals()[t.Sig(12)].fleet);
  Call(&ufl, sig, "UnFleet", kMethodOrGet);
  EXPECT_FALSE(t.il().signals()[t.Sig(12)].fleet);
  Call(&cancel, sig, "Cancel", kMethodOrGet);
  EXPECT_FALSE(t.il().Initiated(t.Sig(12)));

  Reply th, n, rv;
  Call(&th, sw, "Throw", DISPATCH_METHOD, {Bool(true), Bool(true)});  // reverse, hold
  EXPECT_EQ(th.hr, S_OK);
  EXPECT_TRUE(t.il().switches()[t.Sw(3)].held);
  Call(&n, sw, "IsNormal", DISPATCH_PROPERTYGET);
  Call(&rv, sw, "IsReverse", DISPATCH_PROPERTYGET);
  EXPECT_FALSE(n.Bool());
  EXPECT_TRUE(rv.Bool());

  Reply put, get;
  VARIANT on = Bool(true);
  // A property put passes the new value as the named argument DISPID_PROPERTYPUT.
  Call(&put, tr, "Occupied", DISPATCH_PROPERTYPUT, {on}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(put.hr, S_OK);
  Call(&get, tr, "Occupied", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(get.Bool());
  for (IDispatch *d : {sig, ex, sw, tr}) d->Release();
}

TEST_F(Automation, TrainMembers) {
  int n = 0;
  std::string err;
  // Create writes the new train's number to n. The messages expected below spell it out, so they
  // hold only while this train is number 1.
  ASSERT_TRUE(t.s->trains().Create(t.Tr(101), 0, 10, true, sim::PanelState::kRest, &n, &err));
  IDispatch *tr = Item("Train", n);
  ASSERT_TRUE(tr);
  Reply sp;
  Call(&sp, tr, "Speed", kMethodOrGet);
  EXPECT_EQ(sp.result.vt, VT_R4);
  EXPECT_EQ(sp.result.fltVal, 10.0f);
  Reply put8, put4, putBad;
  Call(&put8, tr, "Speed", DISPATCH_PROPERTYPUT, {R8(12.5)}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(put8.hr, S_OK);
  EXPECT_EQ(t.s->trains().Find(n)->speed, 12.5);
  // A 4-byte float is accepted as well as the double above; 2.5 is exact in both, so plain
  // equality works.
  VARIANT f;
  VariantInit(&f);
  f.vt = VT_R4;
  f.fltVal = 2.5f;
  Call(&put4, tr, "Speed", DISPATCH_PROPERTYPUT, {f}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(t.s->trains().Find(n)->speed, 2.5);
  Call(&putBad, tr, "Speed", DISPATCH_PROPERTYPUT, {R8(-1)}, {DISPID_PROPERTYPUT});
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

  // A moving train is not turned round: the answer is false, and the log says why.
  Reply moving;
  Call(&moving, tr, "Reverse", kMethodOrGet);
  EXPECT_EQ(moving.hr, S_OK);
  EXPECT_EQ(moving.result.vt, VT_BOOL);
  EXPECT_FALSE(moving.Bool());
  ASSERT_FALSE(t.log.empty());
  EXPECT_EQ(t.log.back(), "reverse train 1: refused, it is moving");
  // Speed reads what the train does, not what it was given: 0 once halted.
  Reply halt, halted;
  Call(&halt, tr, "Halt", kMethodOrGet);
  Call(&halted, tr, "Speed", kMethodOrGet);
  EXPECT_EQ(halted.result.vt, VT_R4);
  EXPECT_EQ(halted.result.fltVal, 0.0f);
  // Halting keeps the speed that was set; the 2.5 also shows that the refused -1 changed nothing.
  EXPECT_EQ(t.s->trains().Find(n)->speed, 2.5);

  // Order counts: Reverse, refused above while the train moved, succeeds now that it stands, and
  // Kill comes last because it removes the train the others act on.
  for (const char *m : {"Halt", "Reverse", "AcceptCallOn", "Kill"}) {
    Reply r;
    Call(&r, tr, m, kMethodOrGet);
    EXPECT_EQ(r.hr, S_OK) << m;
    EXPECT_EQ(r.result.vt, VT_BOOL) << m;
    EXPECT_TRUE(r.Bool()) << m;
  }
  EXPECT_EQ(t.s->trains().Find(n), nullptr);
  Reply gone;
  // The object outlives its train: the call fails with an error naming the number, and the pointer
  // still has to be released.
  Call(&gone, tr, "Halt", kMethodOrGet);
  EXPECT_EQ(gone.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(gone.description, "No train 1 in the simulation");
  tr->Release();
}

}  // namespace
}  // namespace simtest
