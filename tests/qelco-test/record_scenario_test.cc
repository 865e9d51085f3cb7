#include "tools/qelco-test/record_scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kHeader[] =
    R"({"record":"qelma calls","version":1,"t":0,"step_ms":50,"layout":"/work/lay/j.lay","picked":[]})"
    "\n";

// A call line; `extra` holds the fields after "ok".
std::string Call(int t, const std::string &target, const std::string &member,
                 const std::string &args, const std::string &extra) {
  return "{\"t\":" + std::to_string(t) + ",\"object\":" + target + ",\"member\":\"" + member +
         "\",\"call\":\"method\",\"args\":" + args + "," + extra + "}\n";
}

std::string Convert(const std::string &record, bool strict = false, std::string *err = nullptr) {
  ScenarioStyle style;
  style.strict = strict;
  style.folder = "/work";
  std::string scenario, why;
  bool ok = ScenarioFromRecord(record, "r.jsonl", style, &scenario, &why);
  if (err) *err = why;
  return ok ? scenario : "(failed) " + why;
}

const std::string kRecord =
    std::string(kHeader) +
    Call(
        1000, R"("Signal","number":12)", "Initiate", "[]",
        R"("ok":true,"answer":true,"changed":{"picked":["12INR","14NXR","20NXR"],"dropped":[]},)"
        R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":["12INR"],"dropped":["12HR"]})") +
    Call(
        1000, R"("ExitLight","number":14)", "Exit", "[]",
        R"("ok":true,"changed":{"picked":["12HR","3LK"],"dropped":["20NXR"]},)"
        R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":["12HR","14NXR"],"dropped":[]})") +
    // A running clock: 2900 ms advanced, 2980 ms passed.
    Call(1000, R"("App")", "AdvanceClock", "[2900]",
         R"("ok":true,"changed":{"picked":[],"dropped":["101TR"]},)"
         R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":[]})") +
    Call(3980, R"("Switch","number":3)", "Throw", "[true,false]",
         R"("ok":false,"error":"Switch 3 is locked in route 12-14\nsecond line",)"
         R"("changed":{"picked":[],"dropped":[]},"meanwhile":{"picked":["102TR"],"dropped":[]},)"
         R"("state":{"picked":["3NWK","3LK"],"dropped":["3RWK","3HK"]})") +
    Call(3990, R"("Signal","number":22)", "Initiate", "[]",
         R"("ok":true,"answer":false,"changed":{"picked":[],"dropped":[]},)"
         R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":["22INR"]})") +
    Call(3990, R"("App")", "CREATETRAIN", "[201,4]",
         R"("named":{"SPEED":"12.5"},"ok":true,"changed":{"picked":[],"dropped":["201TR"]},)"
         R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":["201TR"]})") +
    "{\"t\":4000,\"object\":\"Train\",\"number\":4,\"member\":\"Speed\",\"call\":\"put\","
    "\"args\":[0.1],\"ok\":true,\"changed\":{\"picked\":[],\"dropped\":[]},"
    "\"meanwhile\":{\"picked\":[],\"dropped\":[]},\"state\":{\"picked\":[],\"dropped\":[]}}\n" +
    "{\"t\":4000,\"end\":\"stop\",\"calls\":7}\n";

// The record above as a scenario, plain and strict: each call as its command, the waits, and
// what it changed (strict: the touched elements' states and what time changed).
TEST(RecordScenario, EachCallAsItsCommandPlainAndStrict) {
  const struct {
    bool strict;
    const char *scenario;
  } kCases[] = {
      {false,
       "; Recorded: r.jsonl\n"
       "LOAD lay/j.lay\n"
       "ROUTE 12 14\n"  // an initiation and an exit press at one moment
       "VERIFY 12INR 14NXR 12HR 3LK\n"
       "WAIT 3000\n"  // 2980 ms rounded to the clock's step
       "SWITCH 3 R   ; refused: Switch 3 is locked in route 12-14\n"
       "INITIATE 22   ; refused: Couldn't initiate 22\n"
       "TRAIN 201 SPEED=12.5 ID=4\n"
       "VERIFY !201TR\n"
       "SPEED 4 0.1\n"},
      {true,
       "; Recorded: r.jsonl\n"
       "LOAD lay/j.lay\n"
       "ROUTE 12 14\n"
       "VERIFY 12INR 12HR 14NXR\n"
       "WAIT 3000\n"
       "VERIFY !101TR 102TR\n"
       "SWITCH 3 R   ; refused: Switch 3 is locked in route 12-14\n"
       "VERIFY 3NWK 3LK !3RWK !3HK\n"
       "INITIATE 22   ; refused: Couldn't initiate 22\n"
       "VERIFY !22INR\n"
       "TRAIN 201 SPEED=12.5 ID=4\n"
       "VERIFY !201TR\n"
       "SPEED 4 0.1\n"},
  };
  for (const auto &c : kCases) EXPECT_EQ(Convert(kRecord, c.strict), c.scenario) << c.strict;
}

// A call that changes nothing; of signal 12 unless it names another target.
struct QuietCall {
  int t;
  const char *member, *args = "[]", *target = R"("Signal","number":12)";
};

// Records of calls that change nothing, and the waits and lines made of them.
TEST(RecordScenario, WaitsAndRemarksFollowTheRecord) {
  const char *kApp = R"("App")";
  const struct {
    const char *what;
    std::vector<QuietCall> calls;
    const char *scenario;
  } kCases[] = {
      // Each action comes at its recorded time rounded to the clock's step (30, 60 and 90 ms
      // after the first: 50, 50 and 100), so the rounding never drifts.
      {"waits follow the recorded time without drift",
       {{500, "Fleet"}, {530, "Cancel"}, {560, "Fleet"}, {590, "Cancel"}},
       "; Recorded: r.jsonl\nLOAD lay/j.lay\nFLEET 12\nWAIT 50\nCANCEL 12\nFLEET 12\n"
       "WAIT 50\nCANCEL 12\n"},
      // Actions in one millisecond of a running clock have no wait between them, whatever the
      // rounding of the waits before left over (20 ms here).
      {"actions in the same millisecond have no wait between",
       {{500, "Fleet"}, {520, "Cancel"}, {520, "Fleet"}, {560, "Cancel"}},
       "; Recorded: r.jsonl\nLOAD lay/j.lay\nFLEET 12\nCANCEL 12\nFLEET 12\nWAIT 50\n"
       "CANCEL 12\n"},
      // On a frozen clock the time between actions is what AdvanceClock moved it by: the wait
      // is exactly that, with no rounding, so the replay is the same to the millisecond.
      {"time moved by AdvanceClock is waited exactly",
       {{0, "Fleet"}, {0, "AdvanceClock", "[1234]", kApp}, {1234, "Cancel"}, {1260, "Fleet"}},
       "; Recorded: r.jsonl\nLOAD lay/j.lay\nFLEET 12\nWAIT 1234\nCANCEL 12\n"
       "WAIT 16\nFLEET 12\n"},  // 1260 ms after the first is 1250 on a running clock
      // A remark as qelco makes it (the blank after SAY kept) and as another client may.
      {"remarks become SAY lines",
       {{0, "Remark", "[\" a train\"]", kApp}, {0, "Remark", "[\"from a script\"]", kApp}},
       "; Recorded: r.jsonl\nLOAD lay/j.lay\nSAY a train\nSAY from a script\n"},
  };
  const char *kNone =
      R"("ok":true,"changed":{"picked":[],"dropped":[]},)"
      R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":[]})";
  for (const auto &c : kCases) {
    std::string record = kHeader;
    for (const QuietCall &q : c.calls) record += Call(q.t, q.target, q.member, q.args, kNone);
    EXPECT_EQ(Convert(record), c.scenario) << c.what;
  }
}

TEST(RecordScenario, ARecordItCannotReadIsNamedAtItsLine) {
  const struct {
    std::string record;
    const char *err;
  } kCases[] = {
      {"", "r.jsonl:1: not a recording of qelma calls"},
      {"{\"record\":\"other\"}\n", "r.jsonl:1: not a recording of qelma calls"},
      {"{\"record\":\"qelma calls\",\"version\":2}\n",
       "r.jsonl:1: a record of a version this qelco-test does not read"},
      {std::string(kHeader) + "\n{\"t\":1,\n", "r.jsonl:3: not a record line: "},
      {std::string(kHeader) + "{\"member\":\"Exit\"}\n",
       "r.jsonl:2: a call without object or time"},
  };
  for (const auto &c : kCases) {
    std::string err;
    Convert(c.record, false, &err);
    EXPECT_EQ(err.compare(0, strlen(c.err), c.err), 0) << err;
  }
}

// Nothing in a record becomes scenario lines that were never called: a line break (or any
// control character) in a remark, a layout path or an argument, and a number that is not
// finite, refuse the record at its line; an error text only ever gives a comment's first
// line, its other control characters made blanks.
TEST(RecordScenario, NothingInARecordBecomesLinesThatWereNeverCalled) {
  const std::string kEmpty = R"("ok":true,"changed":{"picked":[],"dropped":[]},)"
                             R"("meanwhile":{"picked":[],"dropped":[]},)"
                             R"("state":{"picked":[],"dropped":[]})";
  const std::string kBreak =
      "r.jsonl:2: a control character in a string, which no scenario "
      "line can hold";
  const std::string kInfinite =
      "r.jsonl:2: a number that is not finite, which no scenario "
      "line can hold";
  const struct {
    std::string record, err;
  } kCases[] = {
      {std::string(kHeader) + Call(0, R"("App")", "Remark", R"(["hi\nKILL ALL"])", kEmpty), kBreak},
      {std::string(kHeader) + Call(0, R"("App")", "Load", R"(["/x.lay\rSWITCH 3 R HOLD"])", kEmpty),
       kBreak},
      {std::string(kHeader) + Call(0, R"("Train","number":1)", "Speed", "[1e999]", kEmpty),
       kInfinite},
      {std::string(kHeader) + Call(0, R"("App")", "AdvanceClock", "[-1e999]", kEmpty), kInfinite},
      {R"({"record":"qelma calls","version":1,"t":0,"step_ms":50,"layout":"/a.lay\nKILL ALL","picked":[]})"
       "\n",
       "r.jsonl:1: a control character in a string, which no scenario line can hold"},
  };
  for (const auto &c : kCases) {
    std::string err;
    EXPECT_EQ(Convert(c.record, false, &err), "(failed) " + c.err);
  }
  std::string refused =
      std::string(kHeader) +
      Call(0, R"("Switch","number":3)", "Throw", "[true,false]",
           R"("ok":false,"error":"locked\tthere\rKILL ALL\nSWITCH 3 R HOLD",)"
           R"("changed":{"picked":[],"dropped":[]},"meanwhile":{"picked":[],"dropped":[]},)"
           R"("state":{"picked":[],"dropped":[]})");
  std::string scenario = Convert(refused);
  EXPECT_NE(scenario.find("   ; refused: locked there\n"), std::string::npos) << scenario;
  EXPECT_EQ(scenario.find("KILL ALL"), std::string::npos) << scenario;
  EXPECT_EQ(scenario.find("HOLD"), std::string::npos) << scenario;
}

// A recording begun on a layout in use sets up again what it began with; the default states
// the lie of each switch an action locked or moved; what time did after the last action is
// checked after the wait it took.
TEST(RecordScenario, SetUpSwitchLiesAndAClosingCheck) {
  const std::string record =
      R"({"record":"qelma calls","version":1,"t":0,"step_ms":50,"layout":"/work/lay/j.lay",)"
      R"("picked":[],"routes":["12-14"],"hand":[201],"reverse":[5,7],"held":[5],)"
      R"("failed":[103],"undetected":[3],)"
      R"("lamps_out":[{"signal":22,"lamps":["STOP"]},{"signal":12,"lamps":["APPROACH"]}],)"
      R"("trains":[{"number":7,"track":101,"head":20,"dir":"up","speed":10,"autopilot":false},)"
      R"({"number":8,"track":203,"head":0,"dir":"up","speed":0,"autopilot":true}]})"
      "\n" +
      Call(0, R"("Signal","number":16)", "Initiate", "[]",
           R"("ok":true,"answer":true,"changed":{"picked":["16INR"],"dropped":[]},)"
           R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":["16INR"],"dropped":[]})") +
      Call(0, R"("ExitLight","number":18)", "Exit", "[]",
           R"("ok":true,"changed":{"picked":["16RSR","9LK"],"dropped":[]},)"
           R"("meanwhile":{"picked":[],"dropped":[]},)"
           R"("state":{"picked":["16RSR","9NWK","9LK"],"dropped":["9RWK","9HK"]})") +
      Call(0, R"("App")", "AdvanceClock", "[4000]",
           R"("ok":true,"changed":{"picked":[],"dropped":["101TR"]},)"
           R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":[]})") +
      R"({"t":4000,"end":"stop","calls":3,"meanwhile":{"picked":["7RWK"],"dropped":["102TR"]}})"
      "\n";
  EXPECT_EQ(Convert(record),
            "; Recorded: r.jsonl\n"
            "LOAD lay/j.lay\n"
            "SWITCH 5 R HOLD\n"
            "SWITCH 7 R\n"
            "FAIL LAMP 22\n"
            "ROUTE 12 14\n"
            "OCCUPY 201\n"
            "FAIL TRACK 103\n"
            "FAIL POINTS 3\n"
            "; signal 12 had its APPROACH lamp out; set it up by hand\n"
            "; train 7 stood with its head 20 m into track 101; here it starts at the track's "
            "down end, heading up\n"
            "TRAIN 101 SPEED=10 CONTROLMODE=MANUAL ID=7\n"
            "TRAIN 203 SPEED=0 ID=8\n"
            "ROUTE 16 18\n"
            "VERIFY 16INR 16RSR 9LK 9NWK\n"
            "WAIT 4000\n"
            "VERIFY !101TR 7RWK !102TR\n");
}

// The failure members become the FAIL and REPAIR lines that make the same calls.
TEST(RecordScenario, FailuresAndRepairsAsTheirCommands) {
  const struct {
    const char *target, *member, *line;
  } kCases[] = {
      {R"("Track","number":103)", "Fail", "FAIL TRACK 103"},
      {R"("Track","number":103)", "Repair", "REPAIR TRACK 103"},
      {R"("Switch","number":3)", "Fail", "FAIL POINTS 3"},
      {R"("Switch","number":3)", "Repair", "REPAIR POINTS 3"},
      {R"("Signal","number":16)", "Fail", "FAIL LAMP 16"},
      {R"("Signal","number":16)", "Repair", "REPAIR LAMP 16"},
      {R"("App")", "RepairAll", "REPAIR ALL"},
  };
  for (const auto &c : kCases) {
    std::string record =
        std::string(kHeader) +
        Call(0, c.target, c.member, "[]",
             R"("ok":true,"changed":{"picked":[],"dropped":[]},)"
             R"("meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":[]})") +
        "{\"t\":0,\"end\":\"stop\",\"calls\":1}\n";
    EXPECT_EQ(Convert(record), std::string("; Recorded: r.jsonl\nLOAD lay/j.lay\n") + c.line + "\n")
        << c.member;
  }
}

}  // namespace
