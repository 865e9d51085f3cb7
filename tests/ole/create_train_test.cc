// CREATETRAIN: option names resolved with the method name, values as strings, the number
// returned through a by-reference cell.
#include "ole/client/ole_item.h"
#include "tests/ole/app_fixture.h"

namespace {

// Calls OleTrain::CreateTrain directly and checks both halves of a late-bound call with named
// arguments: the name lookup and the invoke built from it. Create runs one call on track 101 and
// captures what it prints; the fake keeps the lookups and invokes for comparison. The fixture
// scripts 9 as the new train's number, so 9 means success and 0 failure unless a test changes it.
typedef std::vector<std::string> Strings;

class CreateTrainTest : public AppFixture {
 protected:
  CreateTrainTest() {
    appObject.On("CREATETRAIN").storeByRef = 9;
    for (const char *name : {"SPEED", "PANEL", "ID", "X", "CONTROLMODE"}) appObject.KnowName(name);
  }
  int Create(Strings options, Output *out) {
    std::vector<const char *> words;
    // The pointers lead into options, which is held by value and so outlives the call.
    for (const std::string &o : options) words.push_back(o.c_str());
    Capture capture;
    OleTrain t(app);
    int n = t.CreateTrain(101, (int)words.size(), words.data());
    *out = capture.Finish();
    return n;
  }
  // Asks the fake for the id, then drops the record this lookup added, so that tests count only
  // the client's own.
  DISPID IdOf(const char *name) {
    LPOLESTR names[1] = {Wide(name)};
    DISPID id;
    appObject.GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    appObject.lookups.pop_back();
    SysFreeString(names[0]);
    return id;
  }
};

TEST_F(CreateTrainTest, NoOptions) {
  Output o;
  EXPECT_EQ(Create({}, &o), 9);
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(appObject.lookups.size(), 1u);
  EXPECT_EQ(appObject.lookups[0].names, Strings{"CREATETRAIN"});
  ASSERT_EQ(appObject.invokes.size(), 1u);
  const InvokeRecord &r = appObject.invokes[0];
  EXPECT_EQ(r.flags, DISPATCH_METHOD);
  EXPECT_EQ(r.cArgs, 2u);
  EXPECT_EQ(r.cNamedArgs, 0u);
  EXPECT_EQ(DescribeArgs(r), (Strings{"I4REF:0", "I4:101"}));
}

// The method name comes first in the lookup, then the options in reverse. Named values lead the
// argument array in the order of their ids, so PANEL's id pairs with MIN. The by-reference cell
// and the track follow, which makes four arguments, two of them named.
TEST_F(CreateTrainTest, OptionsInReverseInBothTables) {
  Output o;
  EXPECT_EQ(Create({"SPEED=20", "PANEL=MIN"}, &o), 9);
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(appObject.lookups.size(), 2u);
  EXPECT_EQ(appObject.lookups[0].count, 3u);
  EXPECT_EQ(appObject.lookups[0].names, (Strings{"CREATETRAIN", "PANEL", "SPEED"}));
  EXPECT_EQ(appObject.lookups[1].names, Strings{"CREATETRAIN"});
  ASSERT_EQ(appObject.invokes.size(), 1u);
  const InvokeRecord &r = appObject.invokes[0];
  EXPECT_EQ(r.cArgs, 4u);
  EXPECT_EQ(r.cNamedArgs, 2u);
  EXPECT_EQ(DescribeArgs(r), (Strings{"BSTR:MIN", "BSTR:20", "I4REF:0", "I4:101"}));
  EXPECT_EQ(r.named, (std::vector<DISPID>{IdOf("PANEL"), IdOf("SPEED")}));
}

// "ID=" and 28 digits make 31 characters, which pass; one more is refused. SPEED=1 in front shows
// that one long word stops the command before any lookup.
TEST_F(CreateTrainTest, OptionWordLength) {
  std::string word31 = "ID=" + std::string(28, '7');
  std::string word32 = word31 + "7";
  Output o;
  EXPECT_EQ(Create({word31}, &o), 9);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(DescribeArgs(appObject.invokes[0])[0], "BSTR:" + std::string(28, '7'));
  appObject.lookups.clear();
  appObject.invokes.clear();
  EXPECT_EQ(Create({"SPEED=1", word32}, &o), 0);
  EXPECT_EQ(o.err, "TRAIN arg too long: " + word32 + "\n");
  EXPECT_TRUE(appObject.lookups.empty());
  EXPECT_TRUE(appObject.invokes.empty());
}

// The word is split at its first =, so "X=a=b" gives X the value a=b. An empty value is sent as it
// is.
TEST_F(CreateTrainTest, NamesAndValues) {
  Output o;
  EXPECT_EQ(Create({"ID=", "X=a=b"}, &o), 9);
  EXPECT_EQ(appObject.lookups[0].names, (Strings{"CREATETRAIN", "X", "ID"}));
  EXPECT_EQ(DescribeArgs(appObject.invokes[0]),
            (Strings{"BSTR:a=b", "BSTR:", "I4REF:0", "I4:101"}));
}

TEST_F(CreateTrainTest, OptionErrors) {
  struct Case {
    Strings options;
    const char *err;
    // A missing = is found in the word itself, but only the server can tell that a name is
    // unknown. Since names are looked up in reverse, B comes before A and is the one reported.
    bool looksUp;
  } cases[] = {
      {{"SPEED"}, "Missing = in TRAIN arg: SPEED\n", false},
      {{"=5"}, "TRAIN Arg \"\" unrecognized.\n", true},
      // Two unknown options: the later one on the line is reported.
      {{"A=1", "SPEED=3", "B=2"}, "TRAIN Arg \"B\" unrecognized.\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    appObject.lookups.clear();
    appObject.invokes.clear();
    Output o;
    EXPECT_EQ(Create(c.options, &o), 0);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(appObject.lookups.size(), c.looksUp ? 1u : 0u);
    EXPECT_TRUE(appObject.invokes.empty());
  }
}

// The client does not refuse an empty name; the server's lookup decides.
TEST_F(CreateTrainTest, EmptyNameKnownToTheServerPasses) {
  appObject.KnowName("");
  Output o;
  EXPECT_EQ(Create({"=5"}, &o), 9);
  EXPECT_EQ(appObject.lookups[0].names, (Strings{"CREATETRAIN", ""}));
}

TEST_F(CreateTrainTest, LookupFailingWithAnotherCode) {
  // S_FALSE counts as success to the SUCCEEDED macro, yet it must stop the call too.
  for (HRESULT code : {E_OUTOFMEMORY, S_FALSE}) {
    SCOPED_TRACE(code);
    appObject.invokes.clear();
    appObject.multiLookupHr = code;
    appObject.multiLookupHrSet = true;
    Output o;
    EXPECT_EQ(Create({"SPEED=3"}, &o), 0);
    EXPECT_EQ(o.err, "Train arg name lookup failed: " + TextOf(code));
    EXPECT_TRUE(appObject.invokes.empty());
  }
}

// The joint lookup fails first and a second one follows; the message then blames the method and
// not SPEED.
TEST_F(CreateTrainTest, ServerWithoutCreateTrain) {
  appObject.Forget("CREATETRAIN");
  Output o;
  EXPECT_EQ(Create({"SPEED=3"}, &o), 0);
  EXPECT_EQ(o.err, "Lookup of Method \"CREATETRAIN\" failed: " + TextOf(DISP_E_UNKNOWNNAME) + "\n");
  ASSERT_EQ(appObject.lookups.size(), 2u);
  EXPECT_EQ(appObject.lookups[0].names, (Strings{"CREATETRAIN", "SPEED"}));
  EXPECT_TRUE(appObject.invokes.empty());
}

// CreateTrain returns 0 without a word here; the TRAIN command prints the failure message itself.
TEST_F(CreateTrainTest, SuccessWithoutANumber) {
  appObject.On("CREATETRAIN").storeByRef = 0;
  Output o;
  EXPECT_EQ(Create({"SPEED=3"}, &o), 0);
  EXPECT_EQ(o.err, "");
}

TEST_F(CreateTrainTest, CallFailure) {
  Outcome &c = appObject.On("CREATETRAIN");
  c.hr = DISP_E_EXCEPTION;
  c.description = "Track 101 is occupied";
  c.wCode = 1;
  Output o;
  EXPECT_EQ(Create({}, &o), 0);
  EXPECT_EQ(o.err, "QELMA reported an error:\n   Track 101 is occupied\n");
}

// Ten options and the two positional arguments make 12, and the lookup holds 11 names with the
// method's own. A repeated option name is let through.
TEST_F(CreateTrainTest, TenOptionsFitElevenDoNot) {
  Strings ten(10, "ID=1");
  Output o;
  EXPECT_EQ(Create(ten, &o), 9);
  ASSERT_EQ(appObject.invokes.size(), 1u);
  EXPECT_EQ(appObject.invokes[0].cArgs, 12u);
  EXPECT_EQ(appObject.invokes[0].cNamedArgs, 10u);
  EXPECT_EQ(appObject.lookups[0].count, 11u);
  appObject.lookups.clear();
  appObject.invokes.clear();
  Strings eleven(11, "ID=1");
  EXPECT_EQ(Create(eleven, &o), 0);
  EXPECT_EQ(o.err, "Too many TRAIN args (at most 10): 11\n");
  EXPECT_TRUE(appObject.lookups.empty());
  EXPECT_TRUE(appObject.invokes.empty());
}

}  // namespace
