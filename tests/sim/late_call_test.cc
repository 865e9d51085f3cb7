// One late-bound call by name: how it ends when the name is unknown, when the object raises a
// described exception, and when a method or a property put succeeds.
#include "sim/automation/late_call.h"

#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace simtest {
namespace {

TEST_F(Automation, CallByNameReportsAnUnknownMemberUnresolved) {
  VARIANT result;
  VariantInit(&result);
  sim::CallOutcome out = sim::CallByName(app, "NoSuchMember", DISPATCH_METHOD, {}, &result);
  EXPECT_FALSE(out.resolved);
  EXPECT_EQ(out.hr, DISP_E_UNKNOWNNAME);
  EXPECT_FALSE(out.described);
}

TEST_F(Automation, CallByNameKeepsTheExceptionsDescription) {
  VARIANT result;
  VariantInit(&result);
  sim::CallOutcome out = sim::CallByName(app, "Signal", DISPATCH_METHOD, {I4(99)}, &result);
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_TRUE(out.described);
  EXPECT_EQ(out.description, "No signal 99 in the loaded interlocking");
  VariantClear(&result);
}

TEST_F(Automation, CallByNameMakesMethodsAndPropertyPuts) {
  VARIANT track;
  VariantInit(&track);
  sim::CallOutcome out = sim::CallByName(app, "Track", DISPATCH_METHOD, {I4(103)}, &track);
  ASSERT_EQ(out.hr, S_OK);
  ASSERT_EQ(track.vt, VT_DISPATCH);
  VARIANT none;
  VariantInit(&none);
  out = sim::CallByName(track.pdispVal, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, &none);
  EXPECT_EQ(out.hr, S_OK);
  Reply get;
  Call(&get, track.pdispVal, "Occupied", DISPATCH_PROPERTYGET);
  EXPECT_TRUE(get.Bool());
  VariantClear(&none);
  VariantClear(&track);
}

}  // namespace
}  // namespace simtest
