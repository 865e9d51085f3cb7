// The recording of automation calls: what goes into it and what each line says.
#include "sim/automation/recorder.h"

#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

namespace simtest {
namespace {

// Drives the simulator through its automation object while a recording runs, then reads the file
// back and compares its lines, each a JSON object. Record writes a header line, each recorded call
// adds one line, and stopping or destroying the recorder adds an end line, so a test must end the
// recording before it looks for that last line. ReadLines returns nothing for a file it cannot
// open, which is why the line count is asserted before any line is indexed.
std::vector<std::string> ReadLines(const std::string &path) {
  std::ifstream f(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

class Recording : public Automation {
 protected:
  // mkstemp creates the file to reserve a unique name. Only the name is needed, so the descriptor
  // is closed at once and Record later writes to a file that already exists.
  Recording() {
    char name[] = "/tmp/qelma-record-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
  }
  // Runs before the base fixture is torn down, so a test that never stops recording may still have
  // the file open; POSIX lets the name be removed all the same.
  ~Recording() override { unlink(path.c_str()); }
  // Looks up one numbered object, calls a member on it and releases it. The reply is dropped, so a
  // refused call does not fail the test here; the recorded line has to show it. A failed lookup
  // leaves only this helper, not the test.
  void Do(const char *collection, LONG n, const char *member, WORD flags,
          std::vector<VARIANT> args = {}, std::vector<DISPID> named = {}) {
    IDispatch *e = Item(collection, n);
    ASSERT_NE(e, nullptr);
    Reply r;
    Call(&r, e, member, flags, args, named);
    e->Release();
  }
  std::string path;
};

TEST_F(Recording, EachCallThatChangesTheSimulationIsOneLine) {
  Reply r;
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(path)});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  EXPECT_EQ(r.Text(), path);
  Reply recording;
  Call(&recording, app, "Recording", DISPATCH_PROPERTYGET);
  EXPECT_EQ(recording.Text(), path);

  Do("Signal", 12, "Initiate", DISPATCH_METHOD);
  Do("ExitLight", 14, "Exit", DISPATCH_METHOD);
  Reply read;  // reads and lookups are not in the record
  Call(&read, app, "RelayState", DISPATCH_METHOD, {Str("12HR")});
  Do("Signal", 12, "Aspect", DISPATCH_PROPERTYGET);
  // Automation passes arguments last first, so {false, true} is recorded in calling order as
  // [true,false]. The call is recorded with its error although it changes nothing.
  Do("Switch", 3, "Throw", DISPATCH_METHOD, {Bool(false), Bool(true)});  // refused: locked
  DISPID put = DISPID_PROPERTYPUT;
  Do("Track", 101, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, {put});
  Reply advance;
  // A line carries the time at which its call began: this one says t 0, and the end line after it
  // says 1000.
  Call(&advance, app, "AdvanceClock", DISPATCH_METHOD, {I4(1000)});
  Reply stop;
  Call(&stop, app, "StopRecording", DISPATCH_METHOD);
  EXPECT_EQ(stop.Text(), path);
  Do("Signal", 16, "Initiate", DISPATCH_METHOD);  // after the end: not recorded

  std::vector<std::string> lines = ReadLines(path);
  // One header, five calls and one end line. The two reads, and the Initiate made after the stop,
  // add nothing.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(
      lines[0],
      R"({"record":"qelma calls","version":1,"t":0,"step_ms":50,"layout":"test.lay","picked":["12ASR","16ASR","22ASR","3NWK","5NWK","101TR","102TR","103TR","104TR","105TR","201TR","202TR","203TR"]})");
  EXPECT_EQ(
      lines[1],
      R"({"t":0,"object":"Signal","number":12,"member":"Initiate","call":"method","args":[],"ok":true,"answer":true,"changed":{"picked":["12INR","14NXR","20NXR"],"dropped":[]},"meanwhile":{"picked":[],"dropped":[]},"state":{"picked":["12INR","12ASR","14NXR","20NXR"],"dropped":["12HR","12DR","12COR","12RSR","12FLR","14ESR","20ESR"]}})");
  EXPECT_EQ(
      lines[2],
      R"({"t":0,"object":"ExitLight","number":14,"member":"Exit","call":"method","args":[],"ok":true,"changed":{"picked":["12HR","12RSR","14ESR","3LK","102RR","103RR"],"dropped":["20NXR"]},"meanwhile":{"picked":[],"dropped":[]},"state":{"picked":["12HR","12INR","12RSR","12ASR","14NXR","14ESR","3NWK","3LK","102TR","102RR","103TR","103RR"],"dropped":["12DR","12COR","12FLR","20NXR","20ESR","3RWK","3HK"]}})");
  EXPECT_EQ(
      lines[3],
      R"({"t":0,"object":"Switch","number":3,"member":"Throw","call":"method","args":[true,false],"ok":false,"error":"Switch 3 is locked in route 12-14","changed":{"picked":[],"dropped":[]},"meanwhile":{"picked":[],"dropped":[]},"state":{"picked":["3NWK","3LK"],"dropped":["3RWK","3HK"]}})");
  // "changed" lists only relays that moved, while "state" lists the object's relays as they now
  // stand: 101RR was already down, so it appears only in the latter.
  EXPECT_EQ(
      lines[4],
      R"({"t":0,"object":"Track","number":101,"member":"Occupied","call":"put","args":[true],"ok":true,"changed":{"picked":[],"dropped":["101TR"]},"meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":["101TR","101RR"]}})");
  EXPECT_EQ(
      lines[5],
      R"({"t":0,"object":"App","member":"AdvanceClock","call":"method","args":[1000],"ok":true,"changed":{"picked":[],"dropped":[]},"meanwhile":{"picked":[],"dropped":[]},"state":{"picked":[],"dropped":[]}})");
  EXPECT_EQ(lines[6], R"({"t":1000,"end":"stop","calls":5})");
}

// Failures that stand when a recording begins are part of the state it began in: the relays
// cannot tell a failed track from an occupied one, nor show a lamp out at all.
TEST_F(Recording, BegunWithFailuresTheFirstLineSaysWhatHasFailed) {
  Do("Signal", 16, "Initiate", DISPATCH_METHOD);
  Do("ExitLight", 18, "Exit", DISPATCH_METHOD);
  Do("Signal", 16, "Fail", DISPATCH_METHOD);  // its yellow: it shows STOP
  Do("Signal", 16, "Fail", DISPATCH_METHOD);  // then its red
  Do("Signal", 12, "Fail", DISPATCH_METHOD);  // at stop: its red
  Do("Track", 103, "Fail", DISPATCH_METHOD);
  Do("Switch", 5, "Fail", DISPATCH_METHOD);
  Reply r;
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(path)});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  Reply stop;
  Call(&stop, app, "StopRecording", DISPATCH_METHOD);
  std::vector<std::string> lines = ReadLines(path);
  ASSERT_FALSE(lines.empty());
  const std::string tail =
      R"("routes":["16-18"],"failed":[103],"undetected":[5],)"
      R"("lamps_out":[{"signal":12,"lamps":["STOP"]},{"signal":16,"lamps":["STOP","APPROACH"]}]})";
  ASSERT_GE(lines[0].size(), tail.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}

TEST_F(Recording, StartAndStopAreCheckedAndSaySo) {
  const struct {
    const char *member;
    std::vector<VARIANT> args;
    const char *description;
  } kRefused[] = {
      {"StopRecording", {}, "Not recording"},
      {"Record", {Str("relative.jsonl")}, "Record needs an absolute path, not 'relative.jsonl'"},
      {"Record",
       {Str("/nonexistent-folder/r.jsonl")},
       "Cannot record to /nonexistent-folder/r.jsonl: No such file or directory"},
  };
  for (const auto &c : kRefused) {
    Reply r;
    Call(&r, app, c.member, DISPATCH_METHOD, c.args);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << c.member;
    EXPECT_EQ(r.description, c.description);
  }
  Reply start, again;
  Call(&start, app, "Record", DISPATCH_METHOD, {Str(path)});
  ASSERT_EQ(start.hr, S_OK);
  Call(&again, app, "Record", DISPATCH_METHOD, {Str(path + ".2")});
  EXPECT_EQ(again.description, "Already recording to " + path + "; StopRecording first");
  // The header can be read while the recording is still running.
  EXPECT_EQ(ReadLines(path).size(), 1u);  // the refusals of its own members are not in it
}

// A file that holds something is never emptied: a name the client gave is refused, and a
// name of the simulator's making that is taken (two recordings begun in one millisecond)
// gets the next free suffix before its extension.
TEST_F(Recording, AFileThatHoldsSomethingIsNeverEmptied) {
  std::ofstream(path) << "earlier\n";
  Reply r;
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(path)});
  EXPECT_EQ(r.description, "Cannot record to " + path +
                               ": it exists and is not empty; a recording never replaces a file");
  EXPECT_EQ(ReadLines(path), std::vector<std::string>{"earlier"});

  std::string base = path + "-default", name = base + ".jsonl";
  std::ofstream(name) << "first\n";
  std::ofstream(base + "-2.jsonl") << "second\n";
  std::vector<std::string> made;
  for (int i = 0; i < 2; i++) {
    sim::Recorder recorder;
    std::string err;
    ASSERT_TRUE(recorder.Start(name, *t.s, true, &err)) << err;
    made.push_back(recorder.Path());
    EXPECT_TRUE(recorder.Stop(*t.s, "stop", &err)) << err;
  }
  EXPECT_EQ(made, (std::vector<std::string>{base + "-3.jsonl", base + "-4.jsonl"}));
  EXPECT_EQ(ReadLines(name), std::vector<std::string>{"first"});
  EXPECT_EQ(ReadLines(base + "-2.jsonl"), std::vector<std::string>{"second"});
  EXPECT_EQ(ReadLines(base + "-3.jsonl").size(), 2u);  // its first and last lines
  for (const char *suffix : {".jsonl", "-2.jsonl", "-3.jsonl", "-4.jsonl"})
    unlink((base + suffix).c_str());
}

// A recording that meets its size limit ends there with a last line that says so; the log,
// Recording and StopRecording say it too, StopRecording once, and then it is over.
TEST_F(Recording, TheSizeLimitEndsTheRecordingAndSaysSo) {
  Reply r;
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(path)});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  const uint64_t limit = 1500;
  t.s->recorder->SetLimit(limit);
  for (int i = 0; i < 20; i++)
    Do("Track", 101, "Occupied", DISPATCH_PROPERTYPUT, {Bool(i % 2 == 0)}, {DISPID_PROPERTYPUT});
  std::vector<std::string> lines = ReadLines(path);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.back().find("\"end\":\"limit\""), std::string::npos) << lines.back();
  std::ifstream in(path, std::ios::ate);
  EXPECT_LE(static_cast<uint64_t>(in.tellg()), limit + 64);
  const std::string said =
      "Recording to " + path + " stopped at its size limit of " + std::to_string(limit) + " bytes";
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), said + "; the recording ends there"), 1);
  Reply recording, stop, again, after;
  Call(&recording, app, "Recording", DISPATCH_PROPERTYGET);
  EXPECT_EQ(recording.description, said);
  Call(&stop, app, "StopRecording", DISPATCH_METHOD);
  EXPECT_EQ(stop.description, said);
  Call(&again, app, "StopRecording", DISPATCH_METHOD);
  EXPECT_EQ(again.description, "Not recording");
  Call(&after, app, "Recording", DISPATCH_PROPERTYGET);
  EXPECT_EQ(after.hr, S_OK);
  EXPECT_EQ(after.Text(), "");
  EXPECT_EQ(ReadLines(path), lines);  // the stop wrote nothing more
}

// Writes that fail (here a file size limit, as a full disk fails them) end the recording and
// are reported, never "Recorded to". In a child process, which alone gets the limit.
TEST_F(Recording, AFailedWriteIsReportedNotRecorded) {
  auto child = [this] {
    signal(SIGXFSZ, SIG_IGN);
    Reply r;
    Call(&r, app, "Record", DISPATCH_METHOD, {Str(path)});
    rlimit small = {2000, 2000};
    setrlimit(RLIMIT_FSIZE, &small);
    for (int i = 0; i < 40; i++)
      Do("Track", 101, "Occupied", DISPATCH_PROPERTYPUT, {Bool(i % 2 == 0)}, {DISPID_PROPERTYPUT});
    const std::string said = "Recording to " + path + " failed: File too large";
    Reply recording, stop;
    Call(&recording, app, "Recording", DISPATCH_PROPERTYGET);
    Call(&stop, app, "StopRecording", DISPATCH_METHOD);
    long logged = std::count(t.log.begin(), t.log.end(), said + "; the recording ends there");
    fprintf(stderr, "recording: %s\nstop: %s\nlogged %ld times\n", recording.description.c_str(),
            stop.description.c_str(), logged);
    return r.hr == S_OK && recording.description == said && stop.hr == DISP_E_EXCEPTION &&
           stop.description == said && logged == 1;
  };
  EXPECT_EXIT(exit(child() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A train's options and its number, and a load: relays are matched by name across it.
TEST_F(Recording, NamedArgumentsCellsAndLoads) {
  std::string layout = path + ".lay";
  // The unnamed stream is closed at the end of this statement, so the layout is complete on disk
  // before Load reads it.
  std::ofstream(layout) << "section 1 100\nsection 2 100\nlink 1 2\n";
  Reply start;
  Call(&start, app, "Record", DISPATCH_METHOD, {Str(path)});
  Do("Track", 101, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, {DISPID_PROPERTYPUT});
  std::u16string m = u"CREATETRAIN", speed = u"SPEED";
  LPOLESTR names[2] = {&m[0], &speed[0]};
  DISPID ids[2];
  // The first name is the member and the second its parameter, so ids[1] identifies SPEED in the
  // call below.
  ASSERT_EQ(app->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  LONG cell = 0;
  VARIANT ref;
  VariantInit(&ref);
  // Passes cell by reference. The call stores the new train's number there, and the record shows
  // that result, 1, and not the initial 0.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &cell;
  Reply created;
  Call(&created, app, "CREATETRAIN", DISPATCH_METHOD, {Str("2.5"), ref, I4(201)}, {ids[1]});
  ASSERT_EQ(created.hr, S_OK);
  Do("Train", cell, "Speed", DISPATCH_PROPERTYPUT, {R8(0.1)}, {DISPID_PROPERTYPUT});
  Reply loaded;
  Call(&loaded, app, "Load", DISPATCH_METHOD, {Str(layout)});
  ASSERT_EQ(loaded.hr, S_OK) << loaded.description;
  // Destroying the recorder without StopRecording writes the end line with "quit"; it must happen
  // before the file is read.
  t.s->recorder.reset();  // as when the simulator ends

  std::vector<std::string> lines = ReadLines(path);
  unlink(layout.c_str());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[2].find(R"("object":"App","member":"CREATETRAIN","call":"method",)"
                          R"("args":[201,1],"named":{"SPEED":"2.5"},"ok":true,)"),
            std::string::npos)
      << lines[2];
  // 0.1 is written in its short form, not with the long tail of digits of the nearest double.
  EXPECT_NE(lines[3].find(R"("object":"Train","number":1,"member":"Speed","call":"put",)"
                          R"("args":[0.1],"ok":true,)"),
            std::string::npos)
      << lines[3];
  // 101 was occupied and is gone; 1 and 2 are new and clear.
  EXPECT_NE(lines[4].find(R"("changed":{"picked":["1TR","2TR"],"dropped":[]})"), std::string::npos)
      << lines[4];
  EXPECT_EQ(lines[5], R"({"t":0,"end":"quit","calls":4})");
}

// A call the interlocking refused or answered no to, or that left routes dark, carries the
// reason beside it; a call that did all it was asked carries none.
TEST_F(Recording, RefusalsAndRoutesLeftDarkCarryTheirReason) {
  Reply r;
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(path)});
  ASSERT_EQ(r.hr, S_OK) << r.description;
  DISPID put = DISPID_PROPERTYPUT;
  Do("Track", 105, "Occupied", DISPATCH_PROPERTYPUT, {Bool(true)}, {put});
  Do("ExitLight", 24, "Exit", DISPATCH_METHOD);
  Do("Signal", 16, "Initiate", DISPATCH_METHOD);
  Do("ExitLight", 24, "Exit", DISPATCH_METHOD);
  Do("Signal", 22, "Initiate", DISPATCH_METHOD);
  Reply stop;
  Call(&stop, app, "StopRecording", DISPATCH_METHOD);
  std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 7u);
  const char *const kWhy[] = {
      nullptr,
      R"("ok":false,"error":"Exit 24 is not lit","why":"Exit 24 is not lit: route 16-24: signal 16 is not initiated; route 22-24: signal 22 is not initiated")",
      R"("ok":true,"answer":true,"why":"route 16-18: track 105 is occupied")",
      nullptr,
      R"("ok":true,"answer":false,"why":"Signal 22 lit no exit: route 22-24: track 104 is in route 16-24; route 22-18: track 104 is in route 16-24")",
  };
  for (size_t i = 0; i < 5; i++) {
    if (kWhy[i])
      EXPECT_NE(lines[i + 1].find(kWhy[i]), std::string::npos) << lines[i + 1];
    else
      EXPECT_EQ(lines[i + 1].find("\"why\""), std::string::npos) << lines[i + 1];
  }
}

}  // namespace
}  // namespace simtest
