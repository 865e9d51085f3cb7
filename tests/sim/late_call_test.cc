// One late-bound call by name: how it ends when the name is unknown, when the object raises a
// described exception, and when a method or a property put succeeds.
#include "platform/portable/late_call.h"

#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace simtest {
namespace {

TEST_F(Automation, CallByNameReportsAnUnknownMemberUnresolved) {
  LateCall out = CallByName(app, "NoSuchMember", DISPATCH_METHOD);
  EXPECT_FALSE(out.resolved);
  EXPECT_EQ(out.hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(out.excep.bstrDescription, nullptr);
}

TEST_F(Automation, CallByNameKeepsTheExceptionsDescription) {
  LateCall out = CallByName(app, "Signal", DISPATCH_METHOD, {I4(99)});
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  ASSERT_NE(out.excep.bstrDescription, nullptr);
  EXPECT_EQ(sim::Narrow(out.excep.bstrDescription, SysStringLen(out.excep.bstrDescription)),
            "No signal 99 in the loaded interlocking");
  EXPECT_EQ(out.excep.scode, sim::kNoElement);
}

// Each call's answer is its own: a second call leaves the first one's answer as it was.
TEST_F(Automation, CallByNameMakesMethodsAndPropertyPuts) {
  LateCall track = CallByName(app, "Track", DISPATCH_METHOD, {I4(103)});
  ASSERT_EQ(track.hr, S_OK);
  ASSERT_EQ(track.result.vt, VT_DISPATCH);
  LateCall other = CallByName(app, "Track", DISPATCH_METHOD, {I4(101)});
  ASSERT_EQ(other.result.vt, VT_DISPATCH);
  EXPECT_NE(other.result.pdispVal, track.result.pdispVal);
  LateCall put = CallByName(track.result.pdispVal, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)});
  EXPECT_EQ(put.hr, S_OK);
  EXPECT_EQ(put.result.vt, VT_EMPTY);
  EXPECT_TRUE(CallByName(track.result.pdispVal, "Occupied", DISPATCH_PROPERTYGET).Bool());
  EXPECT_FALSE(CallByName(other.result.pdispVal, "Occupied", DISPATCH_PROPERTYGET).Bool());
}

// Named arguments go with their ids, the positional ones in reading order.
TEST_F(Automation, CallByIdPassesNamedArgumentsWithTheirIds) {
  std::u16string m = u"NewTrain", speed = u"SPEED", mode = u"CONTROLMODE";
  LPOLESTR names[3] = {&m[0], &speed[0], &mode[0]};
  DISPID ids[3];
  ASSERT_EQ(app->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  VARIANT fast = Str("20"), manual = Str("MANUAL");
  LateCall made =
      CallById(app, ids[0], DISPATCH_METHOD, {I4(101)}, {{ids[1], fast}, {ids[2], manual}});
  VariantClear(&fast);
  VariantClear(&manual);
  ASSERT_EQ(made.hr, S_OK);
  ASSERT_EQ(made.result.vt, VT_I4);
  const sim::Train *tr = t.s->trains().Find(made.result.lVal);
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->speed, 20);
  EXPECT_FALSE(tr->autopilot);
}

}  // namespace
}  // namespace simtest
