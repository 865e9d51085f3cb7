// Element proxies: number rules, fetching, release, and the operations' call shapes.
#include "ole/client/ole_item.h"

#include "tests/ole/app_fixture.h"

namespace {

// What a property read through the call helpers asks for: a method or a property get.
const WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

class Proxies : public AppFixture {};

// The values index the collections array in NumberRules, so the two must keep the same order.
enum Kind { kSignal, kExitLight, kSwitch, kTrack };

struct NumberCase {
  Kind kind;
  const char *word;
  bool fetched;
  LONG number;  // requested from the simulator when fetched
  const char *message;
};

TEST_F(Proxies, NumberRules) {
  const char *sigMsg = "Invalid signal number (must be positive): ";
  const char *exitMsg = "Invalid exit light number (must be positive, even): ";
  const char *swMsg = "Invalid signal # (must be + odd): ";
  // A signal must be positive, an exit light positive and even, a switch positive and odd. A track
  // number isn't checked: "abc" reads as 0 and track 0 is requested.
  const NumberCase cases[] = {
      {kSignal, "0", false, 0, sigMsg},     {kSignal, "-3", false, 0, sigMsg},
      {kSignal, "1", true, 1, ""},          {kExitLight, "3", false, 0, exitMsg},
      {kExitLight, "0", false, 0, exitMsg}, {kExitLight, "4", true, 4, ""},
      {kSwitch, "2", false, 0, swMsg},      {kSwitch, "0", false, 0, swMsg},
      {kSwitch, "7", true, 7, ""},          {kTrack, "0", true, 0, ""},
      {kTrack, "abc", true, 0, ""},
  };
  const char *collections[] = {"Signal", "ExitLight", "Switch", "Track"};
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(std::string(collections[c.kind]) + " " + c.word);
    appObject.invokes.clear();
    Capture capture;
    bool attached = false;
    {
      // All four proxies are built but only one is attached, so the single call expected below
      // also shows that building and destroying the others calls nothing on the application. The
      // block ends before Finish, which puts output from the destructors in the capture as well.
      OleSignal s(app);
      OleExitLight x(app);
      OleSwitch w(app);
      OleTrack t(app);
      switch (c.kind) {
        case kSignal:
          attached = s.Attach(c.word);
          break;
        case kExitLight:
          attached = x.Attach(c.word);
          break;
        case kSwitch:
          attached = w.Attach(c.word);
          break;
        case kTrack:
          attached = t.Attach(c.word);
          break;
      }
    }
    Output o = capture.Finish();
    EXPECT_EQ(attached, c.fetched);
    if (c.fetched) {
      EXPECT_EQ(o.err, "");
      ASSERT_EQ(appObject.invokes.size(), 1u);
      EXPECT_EQ(appObject.invokes[0].member, collections[c.kind]);
      EXPECT_EQ(DescribeArgs(appObject.invokes[0]),
                std::vector<std::string>{"I4:" + std::to_string(c.number)});
    } else {
      EXPECT_EQ(o.err, std::string(c.message) + c.word + "\n");
      EXPECT_TRUE(appObject.invokes.empty());
    }
  }
}

TEST_F(Proxies, ReleaseOnlyWhatWasFetched) {
  {
    OleSignal s(app);
    ASSERT_TRUE(s.Attach("12"));
  }
  // The one AddRef is made by the fake as it hands the object out. A proxy that added its own or
  // released twice would upset these counts.
  EXPECT_EQ(signal.addRefs, 1);
  EXPECT_EQ(signal.releases, 1);

  appObject.On("Signal").object = nullptr;  // the simulator answers without an object
  Capture capture;
  {
    OleSignal s(app);
    EXPECT_FALSE(s.Attach("12"));
  }
  EXPECT_EQ(capture.Finish().err, "");
  // Still the release from the first block, as the counters run on through the whole test: a fetch
  // that gave no object must release nothing.
  EXPECT_EQ(signal.releases, 1);

  // On returns the outcome already stored, so these settings add to the null object set above.
  appObject.On("Signal").hr = DISP_E_EXCEPTION;
  appObject.On("Signal").description = "No signal 12";
  Capture again;
  {
    OleSignal s(app);
    EXPECT_FALSE(s.Attach("12"));
  }
  EXPECT_EQ(again.Finish().err,
            "QELMA reported an error:\n   No signal 12\n   " + TextOf(0) + "\n");
  EXPECT_EQ(signal.releases, 1);
}

// element is a pointer to member that names the fixture's fake meant to receive the call. args are
// in array order, so the last argument comes first.
struct OperationCase {
  const char *label;
  std::function<void(OleApp &)> run;
  FakeDispatch AppFixture::*element;
  const char *member;
  WORD flags;
  std::vector<std::string> args;
};

TEST_F(Proxies, OperationShapes) {
  const OperationCase cases[] = {
      {"Initiated",
       [](OleApp &a) {
         // Attach fetches the element through the application, so it leaves no record on the
         // element's own fake, where exactly one call is expected.
         OleSignal s(a);
         s.Attach("1");
         s.Initiated();
       },
       &Proxies::signal,
       "Initiated",
       DISPATCH_PROPERTYGET,
       {}},
      {"Initiate",
       [](OleApp &a) {
         OleSignal s(a);
         s.Attach("1");
         s.Initiate();
       },
       &Proxies::signal,
       "Initiate",
       kMethodOrGet,
       {}},
      {"UnFleet",
       [](OleApp &a) {
         OleSignal s(a);
         s.Attach("1");
         s.UnFleet();
       },
       &Proxies::signal,
       "UnFleet",
       kMethodOrGet,
       {}},
      {"FullSigWin",
       [](OleApp &a) {
         OleSignal s(a);
         s.Attach("1");
         // Automation's true has all bits set, so it must arrive as -1; a plain C++ true would be
         // 1.
         s.FullSigWin(true);
       },
       &Proxies::signal,
       "FullSigWin",
       DISPATCH_METHOD,
       {"BOOL:-1"}},
      {"Lit",
       [](OleApp &a) {
         OleExitLight x(a);
         x.Attach("2");
         x.Lit();
       },
       &Proxies::exitLight,
       "Lit",
       DISPATCH_PROPERTYGET,
       {}},
      {"SetOccupied",
       [](OleApp &a) {
         OleTrack t(a);
         t.Attach("5");
         // Setting a property invokes the member under its plain name, "Occupied"; the put flag is
         // what marks it as a write.
         t.SetOccupied(true);
       },
       &Proxies::track,
       "Occupied",
       DISPATCH_PROPERTYPUT,
       {"BOOL:-1"}},
      {"Routed",
       [](OleApp &a) {
         OleTrack t(a);
         t.Attach("5");
         t.Routed();
       },
       &Proxies::track,
       "Routed",
       DISPATCH_PROPERTYGET,
       {}},
      // Throw(reverse, hold): hold is first in the array, reverse last.
      {"Throw",
       [](OleApp &a) {
         OleSwitch w(a);
         w.Attach("5");
         w.Throw(true, false);
       },
       &Proxies::sw,
       "Throw",
       DISPATCH_METHOD,
       {"BOOL:0", "BOOL:-1"}},
      {"IsReverse",
       [](OleApp &a) {
         OleSwitch w(a);
         w.Attach("5");
         w.IsReverse();
       },
       &Proxies::sw,
       "IsReverse",
       DISPATCH_PROPERTYGET,
       {}},
      {"AcceptCallOn",
       [](OleApp &a) {
         OleTrain t(a);
         // Trains are attached by an int, where the other elements take the word as typed.
         t.Attach(3);
         t.AcceptCallOn();
       },
       &Proxies::train,
       "AcceptCallOn",
       kMethodOrGet,
       {}},
      {"SetAutopilot",
       [](OleApp &a) {
         OleTrain t(a);
         t.Attach(3);
         t.SetAutopilot(false);
       },
       &Proxies::train,
       "Autopilot",
       DISPATCH_PROPERTYPUT,
       {"BOOL:0"}},
      {"SetPanel",
       [](OleApp &a) {
         OleTrain t(a);
         t.Attach(3);
         t.SetPanel("MIN");
       },
       &Proxies::train,
       "Panel",
       DISPATCH_PROPERTYPUT,
       {"BSTR:MIN"}},
      {"Speed",
       [](OleApp &a) {
         OleTrain t(a);
         t.Attach(3);
         // Shares the member name "Speed" with SetSpeed below, so only the flags and the argument
         // tell the read from the write.
         t.Speed();
       },
       &Proxies::train,
       "Speed",
       kMethodOrGet,
       {}},
      {"SetSpeed",
       [](OleApp &a) {
         OleTrain t(a);
         t.Attach(3);
         t.SetSpeed(7.25);
       },
       &Proxies::train,
       "Speed",
       DISPATCH_PROPERTYPUT,
       {"R8:7.25"}},
  };
  for (const OperationCase &c : cases) {
    SCOPED_TRACE(c.label);
    FakeDispatch &element = this->*c.element;
    element.invokes.clear();
    // Makes the name known, without which the id lookup would fail; an outcome already stored for
    // it is kept.
    element.On(c.member);
    c.run(app);
    ASSERT_EQ(element.invokes.size(), 1u);
    const InvokeRecord &r = element.invokes[0];
    EXPECT_EQ(r.member, c.member);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(DescribeArgs(r), c.args);
    // Automation wants the new value of a property put passed as a named argument with the id
    // DISPID_PROPERTYPUT. The other calls must name none.
    EXPECT_EQ(r.named, c.flags == DISPATCH_PROPERTYPUT ? std::vector<DISPID>{DISPID_PROPERTYPUT}
                                                       : std::vector<DISPID>{});
  }
}

TEST_F(Proxies, AspectTruncatedToTheBuffer) {
  Outcome &o = signal.On("Aspect");
  o.vt = VT_BSTR;
  o.text = "FLASHING DOUBLE YELLOW OVER RED";
  OleSignal s(app);
  ASSERT_TRUE(s.Attach("12"));
  char buf[20];
  // Cutting the text still counts as success. The 31 characters don't fit in 20 bytes, so 19 and
  // the closing NUL are kept: "FLASHING DOUBLE YEL".
  EXPECT_TRUE(s.Aspect(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), std::string("FLASHING DOUBLE YELLOW OVER RED").substr(0, 19));
}

}  // namespace
