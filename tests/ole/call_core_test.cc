// The call core: call kinds, argument shapes, each call's own result and failure reports.
#include "ole/client/call_core.h"

#include "tests/ole/test_util.h"

#include <functional>

namespace {

// What a property read through the call helpers asks for: a method or a property get.
const WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

typedef std::vector<std::string> Strings;

// One row per helper call and the single Invoke it must cause. The call is held as a std::function
// because the helpers differ in parameters and return type; what a helper returns is dropped here
// and tested further down.
struct ShapeCase {
  const char *label;
  std::function<void(IDispatch *)> call;
  const char *member;
  // Compared for equality, not as a mask: GetBool must ask for a property get alone, while
  // GetString and GetFloat must ask for method and property get together.
  WORD flags;
  // Spelled TYPE:value in the order of the argument array, which COM fills last argument first.
  // Throw called with (true, false) gives BOOL:0, then BOOL:-1, as a true VARIANT_BOOL is -1. The
  // two values differ so that a swapped order shows.
  Strings args;
  bool propertyPut;
};

TEST(CallShapes, KindArgumentsAndOrder) {
  const ShapeCase cases[] = {
      {"CallNoArgs",
       [](IDispatch *d) { CallNoArgs(d, "Cancel"); },
       "Cancel",
       kMethodOrGet,
       {},
       false},
      {"CallForBool",
       [](IDispatch *d) { CallForBool(d, "Initiate"); },
       "Initiate",
       kMethodOrGet,
       {},
       false},
      {"GetBool", [](IDispatch *d) { GetBool(d, "Lit"); }, "Lit", DISPATCH_PROPERTYGET, {}, false},
      {"GetString",
       [](IDispatch *d) {
         char buf[8];
         GetString(d, "Aspect", buf, sizeof buf);
       },
       "Aspect",
       kMethodOrGet,
       {},
       false},
      {"GetFloat", [](IDispatch *d) { GetFloat(d, "Speed"); }, "Speed", kMethodOrGet, {}, false},
      {"CallWithString",
       [](IDispatch *d) { CallWithString(d, "Load", "a b"); },
       "Load",
       DISPATCH_METHOD,
       {"BSTR:a b"},
       false},
      {"CallWithBool true",
       [](IDispatch *d) { CallWithBool(d, "FullSigWin", true); },
       "FullSigWin",
       DISPATCH_METHOD,
       {"BOOL:-1"},
       false},
      {"CallWithBool false",
       [](IDispatch *d) { CallWithBool(d, "FullSigWin", false); },
       "FullSigWin",
       DISPATCH_METHOD,
       {"BOOL:0"},
       false},
      // The server receives (first, second): the first argument is last in the array.
      {"CallWithTwoBools",
       [](IDispatch *d) { CallWithTwoBools(d, "Throw", true, false); },
       "Throw",
       DISPATCH_METHOD,
       {"BOOL:0", "BOOL:-1"},
       false},
      {"PutBool",
       [](IDispatch *d) { PutBool(d, "Occupied", true); },
       "Occupied",
       DISPATCH_PROPERTYPUT,
       {"BOOL:-1"},
       true},
      {"PutString",
       [](IDispatch *d) { PutString(d, "Panel", "MIN"); },
       "Panel",
       DISPATCH_PROPERTYPUT,
       {"BSTR:MIN"},
       true},
      {"PutDouble",
       [](IDispatch *d) { PutDouble(d, "Speed", 2.5); },
       "Speed",
       DISPATCH_PROPERTYPUT,
       {"R8:2.5"},
       true},
      {"GetItem",
       [](IDispatch *d) { GetItem(d, "Signal", 12); },
       "Signal",
       DISPATCH_METHOD,
       {"I4:12"},
       false},
  };
  // The label goes into every failure message through SCOPED_TRACE, as all rows share the same
  // expectations. A fresh fake per row keeps the counts of lookups and invokes at one.
  for (const ShapeCase &c : cases) {
    SCOPED_TRACE(c.label);
    FakeDispatch fake;
    // Makes the name known, with the default outcome of success and no result. An unknown name
    // would end at the lookup and leave no invoke to examine.
    fake.On(c.member);
    c.call(&fake);
    // An ASSERT, since the next lines index the first element.
    ASSERT_EQ(fake.lookups.size(), 1u);
    EXPECT_EQ(fake.lookups[0].count, 1u);
    EXPECT_EQ(fake.lookups[0].names, Strings{c.member});
    ASSERT_EQ(fake.invokes.size(), 1u);
    const InvokeRecord &r = fake.invokes[0];
    EXPECT_EQ(r.member, c.member);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.cArgs, c.args.size());
    EXPECT_EQ(DescribeArgs(r), c.args);
    if (c.propertyPut) {
      // COM demands that a property put names its value argument DISPID_PROPERTYPUT. Other calls
      // pass their arguments by position and must name none.
      EXPECT_EQ(r.cNamedArgs, 1u);
      EXPECT_EQ(r.named, std::vector<DISPID>{DISPID_PROPERTYPUT});
    } else {
      EXPECT_EQ(r.cNamedArgs, 0u);
    }
    // Even a helper that ignores the result passes the slot. It is shared by all calls, so it must
    // be empty on entry, or a member that returns nothing would seem to return the previous call's
    // value.
    EXPECT_TRUE(r.hasResultSlot);
    EXPECT_EQ(r.resultVtOnEntry, VT_EMPTY);
  }
}

// Two equal calls make two lookups: no member id is kept from one call to the next.
TEST(CallShapes, EveryCallLooksTheNameUpAgain) {
  FakeDispatch fake;
  fake.On("Cancel");
  CallNoArgs(&fake, "Cancel");
  CallNoArgs(&fake, "Cancel");
  EXPECT_EQ(fake.lookups.size(), 2u);
  EXPECT_EQ(fake.invokes.size(), 2u);
}

TEST(CallShapes, BooleanResults) {
  FakeDispatch fake;
  Outcome &yes = fake.On("Yes");
  yes.vt = VT_BOOL;
  yes.boolVal = true;
  fake.On("No").vt = VT_BOOL;
  fake.On("Nothing");  // succeeds without a result
  Outcome &fails = fake.On("Fails");
  // A failing code paired with a true value: the helpers must go by the code, not by the value
  // scripted beside it.
  fails.hr = E_FAIL;
  fails.vt = VT_BOOL;
  fails.boolVal = true;

  Capture capture;
  EXPECT_TRUE(GetBool(&fake, "Yes"));
  EXPECT_FALSE(GetBool(&fake, "No"));
  // After a true result, a failed call or one without a result never reads as true.
  EXPECT_TRUE(CallForBool(&fake, "Yes"));
  EXPECT_FALSE(CallForBool(&fake, "Fails"));
  EXPECT_TRUE(GetBool(&fake, "Yes"));
  EXPECT_FALSE(GetBool(&fake, "Fails"));
  EXPECT_TRUE(GetBool(&fake, "Yes"));
  EXPECT_FALSE(GetBool(&fake, "Nothing"));
  EXPECT_TRUE(CallForBool(&fake, "Yes"));
  EXPECT_FALSE(CallForBool(&fake, "Nothing"));
  capture.Finish();
  // Holds also for the calls made right after one that returned true, so nothing of that result is
  // left in the slot.
  for (const InvokeRecord &r : fake.invokes) EXPECT_EQ(r.resultVtOnEntry, VT_EMPTY);
}

TEST(CallShapes, GetStringTruncatesAndHandlesNull) {
  FakeDispatch fake;
  Outcome &longText = fake.On("Long");
  longText.vt = VT_BSTR;
  longText.text = "ABCDEFGHIJ";
  Outcome &nullText = fake.On("Null");
  nullText.vt = VT_BSTR;
  nullText.nullString = true;
  fake.On("Number").vt = VT_BOOL;
  fake.On("Fails").hr = E_FAIL;

  char buf[6] = "xxxxx";
  EXPECT_TRUE(GetString(&fake, "Long", buf, sizeof buf));
  EXPECT_STREQ(buf, "ABCDE");
  // Each call's answer is its own: a later call leaves an earlier one as it was.
  CallResult first = CallMember(&fake, CallKind::kMethodOrGet, "Long");
  CallResult second = CallMember(&fake, CallKind::kMethodOrGet, "Number");
  ASSERT_EQ(first.call.result.vt, VT_BSTR);
  EXPECT_EQ(NarrowText(first.call.result.bstrVal), "ABCDEFGHIJ");
  EXPECT_EQ(second.call.result.vt, VT_BOOL);
  strcpy(buf, "xxxxx");
  EXPECT_TRUE(GetString(&fake, "Null", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  strcpy(buf, "xxxxx");
  EXPECT_TRUE(GetString(&fake, "Number", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  strcpy(buf, "xxxxx");
  Capture capture;
  EXPECT_FALSE(GetString(&fake, "Fails", buf, sizeof buf));
  capture.Finish();
  EXPECT_STREQ(buf, "");
}

// A failed read gives 0, the same as a real speed of 0; only the printed report tells them apart.
// 12.5 has an exact binary form, so plain equality is enough.
TEST(CallShapes, GetFloat) {
  FakeDispatch fake;
  Outcome &speed = fake.On("Speed");
  speed.vt = VT_R4;
  speed.r4 = 12.5f;
  fake.On("Fails").hr = E_FAIL;
  EXPECT_EQ(GetFloat(&fake, "Speed"), 12.5f);
  Capture capture;
  EXPECT_EQ(GetFloat(&fake, "Fails"), 0.0f);
  capture.Finish();
}

TEST(CallMember, UnknownNameIsReportedAndNotInvoked) {
  FakeDispatch fake;
  Capture capture;
  EXPECT_FALSE(CallNoArgs(&fake, "Bogus"));
  Output o = capture.Finish();
  // The lookup report has no argno and no blank before the newline, unlike the report of a failed
  // Invoke.
  EXPECT_EQ(o.err, "Lookup of Method \"Bogus\" failed: " + TextOf(DISP_E_UNKNOWNNAME) + "\n");
  EXPECT_TRUE(fake.invokes.empty());
}

TEST(CallMember, FailureNamesArgnoWithTrailingBlank) {
  FakeDispatch fake;
  Outcome &o = fake.On("Throw");
  o.hr = DISP_E_TYPEMISMATCH;
  // An index into the reversed argument array, printed as it comes: with two arguments, argno 1 is
  // the first one passed to Throw.
  o.argErr = 1;
  Capture capture;
  EXPECT_FALSE(CallWithTwoBools(&fake, "Throw", true, true));
  Output out = capture.Finish();
  EXPECT_EQ(out.err,
            "Call to Method \"Throw\" failed (argno 1): " + TextOf(DISP_E_TYPEMISMATCH) + " \n");
  EXPECT_TRUE(fake.invokes[0].hasArgErr);
}

TEST(CallMember, PositiveCodeIsSuccess) {
  FakeDispatch fake;
  // S_FALSE is 1. An HRESULT signals failure by its sign, so a test against S_OK alone would turn
  // this into an error.
  fake.On("Cancel").hr = S_FALSE;
  Capture capture;
  EXPECT_TRUE(CallNoArgs(&fake, "Cancel"));
  EXPECT_EQ(capture.Finish().err, "");
}

// A server may be gone before it can answer QUIT, so for that member this one code counts as
// success and prints nothing. Both the name and the code must match: Cancel with the same code
// fails, and so does QUIT with E_FAIL.
TEST(CallMember, QuitRule) {
  const HRESULT gone = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  // The macro sets the failure bit and the Win32 facility over the error number: 0x80070000 with
  // 1722 (0x6BA) is 0x800706BA.
  ASSERT_EQ((DWORD)gone, 0x800706BAu);
  FakeDispatch fake;
  fake.On("QUIT").hr = gone;
  fake.On("Cancel").hr = gone;
  Capture capture;
  EXPECT_TRUE(CallNoArgs(&fake, "QUIT"));
  EXPECT_EQ(capture.Finish().err, "");
  Capture again;
  EXPECT_FALSE(CallNoArgs(&fake, "Cancel"));
  EXPECT_EQ(again.Finish().err,
            "Call to Method \"Cancel\" failed (argno 0): " + TextOf(gone) + " \n");
  // Another failure of QUIT is still a failure.
  fake.On("QUIT").hr = E_FAIL;
  Capture third;
  EXPECT_FALSE(CallNoArgs(&fake, "QUIT"));
  EXPECT_EQ(third.Finish().err,
            "Call to Method \"QUIT\" failed (argno 0): " + TextOf(E_FAIL) + " \n");
}

// One EXCEPINFO as the server fills it, and the report it must give. The text of scode is added as
// a last line only when wCode is 0: the first two rows share E_INVALIDARG, yet just the row with
// wCode 0 prints it.
struct ExceptionCase {
  const char *label;
  // When false the source string stays null and is printed as (null).
  bool hasSource;
  WORD wCode;
  SCODE scode;
  const char *expectedHead;
  bool scodeLine;
};

TEST(CallMember, ServerExceptionReport) {
  const ExceptionCase cases[] = {
      {"wCode 0", true, 0, E_INVALIDARG, "QELMA reported an error:\n   No signal 99\n", true},
      {"wCode set", true, 1001, E_INVALIDARG, "QELMA reported an error:\n   No signal 99\n", false},
      {"no source", false, 5, 0, "(null) reported an error:\n   No signal 99\n", false},
  };
  for (const ExceptionCase &c : cases) {
    SCOPED_TRACE(c.label);
    FakeDispatch fake;
    Outcome &o = fake.On("Signal");
    o.hr = DISP_E_EXCEPTION;
    o.hasSource = c.hasSource;
    o.description = "No signal 99";
    o.wCode = c.wCode;
    o.scode = c.scode;
    Capture capture;
    EXPECT_FALSE(CallWithBool(&fake, "Signal", true));
    Output out = capture.Finish();
    std::string expected = c.expectedHead;
    if (c.scodeLine) expected += "   " + TextOf(c.scode) + "\n";
    EXPECT_EQ(out.err, expected);
  }
}

TEST(ErrorText, KnownAndUnknownCodes) {
  // An unknown code keeps the fallback: upper-case hexadecimal without leading zeros.
  EXPECT_EQ(ErrorText((HRESULT)0x8BADF00D), "Error 0x8BADF00D\n");
  EXPECT_EQ(ErrorText((HRESULT)0x00000ABC), "Error 0xABC\n");
  // A known code: the system's text, ending its own line.
  std::string s = ErrorText(DISP_E_UNKNOWNNAME);
  EXPECT_NE(s.rfind("Error 0x", 0), 0u) << s;
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), '\n');
}

// Every block but the first expects a null pointer. A success without an object is silent, while
// each failure prints its reason, so a null alone doesn't say whether the call failed.
TEST(GetItem, FourOutcomes) {
  FakeDispatch element;
  {
    FakeDispatch app;
    Outcome &o = app.On("Signal");
    o.vt = VT_DISPATCH;
    o.object = &element;
    EXPECT_EQ(GetItem(&app, "Signal", 12), &element);
    // GetItem passes no place for the index of a bad argument, whereas CallMember does. Its
    // failure report therefore names the collection and the number, and has no argno.
    EXPECT_FALSE(app.invokes[0].hasArgErr);
  }
  {
    FakeDispatch app;
    app.On("Signal");  // success, no object
    Capture capture;
    EXPECT_EQ(GetItem(&app, "Signal", 12), nullptr);
    EXPECT_EQ(capture.Finish().err, "");
  }
  {
    FakeDispatch app;
    Outcome &o = app.On("Signal");
    // A server exception gives the same report as through CallMember; wCode is 1, so no scode line
    // follows.
    o.hr = DISP_E_EXCEPTION;
    o.description = "No such signal: 12";
    o.wCode = 1;
    Capture capture;
    EXPECT_EQ(GetItem(&app, "Signal", 12), nullptr);
    EXPECT_EQ(capture.Finish().err, "QELMA reported an error:\n   No such signal: 12\n");
  }
  {
    FakeDispatch app;
    app.On("Signal").hr = DISP_E_BADINDEX;
    Capture capture;
    EXPECT_EQ(GetItem(&app, "Signal", 12), nullptr);
    EXPECT_EQ(capture.Finish().err,
              "Call to retrieve Signal 12 failed: " + TextOf(DISP_E_BADINDEX) + "\n");
  }
  {
    // Nothing is scripted, so the name lookup fails first and Invoke is never reached.
    FakeDispatch app;  // no such collection
    Capture capture;
    EXPECT_EQ(GetItem(&app, "Signal", 12), nullptr);
    EXPECT_EQ(capture.Finish().err,
              "Lookup of Method \"Signal\" failed: " + TextOf(DISP_E_UNKNOWNNAME) + "\n");
    EXPECT_TRUE(app.invokes.empty());
  }
  // QUIT's rule belongs to CallMember only.
  {
    FakeDispatch app;
    // The same name and code that CallNoArgs takes as success must be reported here.
    app.On("QUIT").hr = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    Capture capture;
    EXPECT_EQ(GetItem(&app, "QUIT", 1), nullptr);
    EXPECT_NE(capture.Finish().err, "");
  }
}

}  // namespace
