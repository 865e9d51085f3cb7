// Reset takes a used simulator back to the state of a fresh start, element by element, on
// every example layout: what it shows after the reset and after the same calls that follow
// is what a fresh simulator shows.
#include "sim/model/relays.h"
#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {
namespace {

// Compares a simulator that was used and then reset with a newly made one, by turning both into
// lists of text lines. State takes the snapshots; the fresh simulator supplies three, before a
// load, after it and after Use. The other is loaded, cluttered and reset, then taken through the
// same load and Use, and must match at each stage. Both must get the same calls in the same order,
// since Use starts a train and moves the clock. A second test reads the recording file to see how
// a reset closes it.
std::vector<std::string> ExampleLayouts() {
  std::vector<std::string> paths;
  std::string dir = std::string(QELCO_SOURCE_DIR) + "/examples";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      // The size test comes first because size() - 4 would wrap round for a shorter name; a file
      // called just .lay is left out too.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lay") == 0)
        paths.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  // readdir gives no fixed order, so sorting makes the layouts run in the same order each time.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Reads a member that answers with text; a result of another type reads as the empty string.
std::string Text(IDispatch *app, const char *member) {
  Reply r;
  Call(&r, app, member, kMethodOrGet);
  std::string s = r.result.vt == VT_BSTR && r.result.bstrVal
                      ? sim::Narrow(r.result.bstrVal, SysStringLen(r.result.bstrVal))
                      : "";
  // The text is already copied into s, so the BSTR can be freed here.
  VariantClear(&r.result);
  return s;
}

// Everything a client can see or change, one line each.
std::vector<std::string> State(const sim::Simulator &s, IDispatch *app) {
  std::vector<std::string> out;
  std::ostringstream o;
  o << "loaded " << s.Loaded() << " layout '" << s.LayoutName() << "' legend '" << s.Legend()
    << "' window " << s.WindowState() << " stops " << (int)s.Stops() << " time " << s.Time()
    << " coverage " << s.coverage.active() << " recording '" << Text(app, "Recording") << "'";
  out.push_back(o.str());
  const sim::Interlocking &il = s.il();
  for (sim::RelayRef r : sim::EveryRelay(il))
    out.push_back(sim::RelayName(il, r) + (sim::RelayPicked(il, r) ? " up" : " down"));
  for (const auto &x : il.sections())
    out.push_back("section " + std::to_string(x.number) + " " + std::to_string(x.handOccupied) +
                  std::to_string(x.trains) + " " + std::to_string(x.setRoute) + " " +
                  std::to_string(x.entered));
  for (const auto &x : il.switches())
    out.push_back("switch " + std::to_string(x.number) + " " + std::to_string(x.reverse) +
                  std::to_string(x.held) + std::to_string(x.moving) + " " +
                  std::to_string(x.lockedBy));
  for (size_t r = 0; r < il.routes().size(); r++)
    out.push_back("route " + il.RouteName((int)r) + " " + std::to_string(il.routes()[r].set));
  for (size_t g = 0; g < il.signals().size(); g++) {
    const auto &x = il.signals()[g];
    std::string lit;
    for (int e : x.lit) lit += " " + std::to_string(e);
    out.push_back("signal " + std::to_string(x.number) + " " + il.Aspect((int)g) + " " +
                  std::to_string(il.ApproachLocked((int)g)) + std::to_string(il.Initiated((int)g)) +
                  lit);
  }
  for (size_t e = 0; e < il.exits().size(); e++)
    out.push_back("exit " + std::to_string(il.exits()[e].number) + " " +
                  std::to_string(il.Lit((int)e)));
  for (const auto &p : s.trains().All()) {
    const sim::Train &t = p.second;
    // A stream writes floating-point values with six significant digits, so smaller differences in
    // head, tail or speed do not show in the comparison.
    std::ostringstream l;
    l << "train " << t.number << " dir " << (int)t.dir << " on";
    for (int sec : t.occupies) l << " " << sec;
    l << " head " << t.head << " tail " << t.tail << " speed " << t.speed << " flags "
      << t.autopilot << t.halted << t.waiting << t.atBuffer << t.callOn << t.restricted << t.tripped
      << " panel " << (int)t.panel << " at-stop " << t.loggedAtStop.size();
    out.push_back(l.str());
  }
  return out;
}

void Load(IDispatch *app, const std::string &path) {
  Reply r;
  Call(&r, app, "Load", DISPATCH_METHOD, {Str(path)});
  // A failed ASSERT returns from this helper only; the calling test carries on, with the failure
  // recorded.
  ASSERT_EQ(r.hr, S_OK) << path << ": " << r.description;
}

// The same few operations on any layout: the first signal that lights an exit routes to it,
// a train starts on the first section, and the clock runs on.
void Use(sim::Simulator &s) {
  sim::Interlocking &il = s.il();
  for (size_t g = 0; g < il.signals().size(); g++) {
    // A signal that cannot be initiated is passed over, so the loop ends at the first one that
    // can, or does nothing on a layout without one.
    if (!il.Initiate((int)g)) continue;
    std::string err;
    // front() needs a lit exit, so this relies on Initiate answering true only when it has lit
    // one.
    il.Exit(il.signals()[g].lit.front(), &err);
    break;
  }
  int number = 0;
  std::string err;
  if (!il.sections().empty())
    s.trains().Create(0, 0, 12, true, sim::PanelState::kRest, &number, &err);
  // Forty steps of 0.25 make 10 seconds, enough for a train at speed 12 to move and so for
  // positions to differ from the loaded state.
  for (int k = 0; k < 40; k++) s.Advance(0.25);
}

// Everything a scenario might leave behind, done to a simulator with `path` loaded.
void Clutter(sim::Simulator &s, IDispatch *app, const std::string &path, const std::string &rec) {
  Reply r;
  Call(&r, app, "Remark", DISPATCH_METHOD, {Str("left behind")});
  Call(&r, app, "Window", DISPATCH_METHOD, {Str("minimize")});
  Call(&r, app, "ShowStops", DISPATCH_METHOD, {Str("never")});
  Call(&r, app, "CoverageMark", DISPATCH_METHOD, {Str("scenario:1")});
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(rec)});
  VariantClear(&r.result);
  sim::Interlocking &il = s.il();
  for (size_t g = 0; g < il.signals().size(); g++) {
    if (!il.Initiate((int)g)) continue;
    std::string err;
    // Looping over a copy keeps the iteration valid even if Exit changes the signal's own list.
    for (int e : std::vector<int>(il.signals()[g].lit)) il.Exit(e, &err);
  }
  std::string err;
  for (size_t w = 0; w < il.switches().size(); w++) il.Throw((int)w, true, true, &err);
  // The last section is taken by index, so an empty layout must be skipped: size() - 1 would give
  // -1.
  if (!il.sections().empty()) il.SetHandOccupied((int)il.sections().size() - 1, true);
  int number = 0;
  for (int id : {3, 9})
    if (!il.sections().empty())
      s.trains().Create(0, id, 20, false, sim::PanelState::kMin, &number, &err);
  for (int k = 0; k < 100; k++) s.Advance(0.5);
  // Loading again means the reset has to undo more than one load, and Use leaves a train and a
  // moved clock in the second interlocking as well.
  Load(app, path);  // a second interlocking, used a little too
  Use(s);
}

TEST(Reset, RestoresAFreshStartOnEveryExampleLayout) {
  std::vector<std::string> layouts = ExampleLayouts();
  // Without this an examples directory that is missing or empty would let the loop below run zero
  // times and the test pass.
  ASSERT_GE(layouts.size(), 2u);
  char dir[] = "/tmp/resetXXXXXX";
  // mkdtemp replaces the Xs in place, so dir must be a writable array and the record path can be
  // built only after this call.
  ASSERT_TRUE(mkdtemp(dir));
  std::string rec = std::string(dir) + "/record.jsonl";
  for (const std::string &path : layouts) {
    SCOPED_TRACE(path);
    auto fresh = std::make_shared<sim::Simulator>(nullptr);
    IDispatch *freshApp = sim::NewApplication(fresh);
    // Taken before the load, this is the state a reset has to restore, with no layout, legend or
    // recording.
    std::vector<std::string> unloaded = State(*fresh, freshApp);
    Load(freshApp, path);
    std::vector<std::string> loaded = State(*fresh, freshApp);
    Use(*fresh);
    std::vector<std::string> used = State(*fresh, freshApp);

    auto reused = std::make_shared<sim::Simulator>(nullptr);
    IDispatch *app = sim::NewApplication(reused);
    Load(app, path);
    Clutter(*reused, app, path, rec);
    ASSERT_NE(State(*reused, app), used);  // the clutter shows before the reset
    Reply r;
    Call(&r, app, "Reset", DISPATCH_METHOD);
    ASSERT_EQ(r.hr, S_OK) << r.description;
    // The reset must drop the layout too: the match is with the snapshot from before the load, not
    // the one after it.
    EXPECT_EQ(State(*reused, app), unloaded);
    Load(app, path);
    EXPECT_EQ(State(*reused, app), loaded);
    Use(*reused);
    // Running on after the reset brings out leftovers a snapshot does not list, such as a train
    // number counter that was not set back.
    EXPECT_EQ(State(*reused, app), used);
    app->Release();
    freshApp->Release();
  }
  // rmdir removes only an empty directory, so the record file has to go first.
  unlink(rec.c_str());
  rmdir(dir);
}

// The recording running at a reset ends with the reason, as it does at QUIT; coverage starts
// over, so the next client's report holds only what it exercised.
TEST(Reset, EndsTheRecordingAndStartsCoverageOver) {
  auto s = std::make_shared<sim::Simulator>(nullptr);
  IDispatch *app = sim::NewApplication(s);
  char dir[] = "/tmp/resetXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string rec = std::string(dir) + "/record.jsonl";
  Reply r;
  Call(&r, app, "Record", DISPATCH_METHOD, {Str(rec)});
  Call(&r, app, "CoverageMark", DISPATCH_METHOD, {Str("a:1")});
  // Shows that the mark took effect; otherwise the check after the reset would hold even if the
  // reset did nothing.
  EXPECT_TRUE(s->coverage.active());
  Call(&r, app, "Reset", DISPATCH_METHOD);
  EXPECT_FALSE(s->coverage.active());
  EXPECT_EQ(Text(app, "Recording"), "");
  // The file is read while the simulator still exists, so the reset itself must have written out
  // the closing line rather than left it to the destructor.
  FILE *f = fopen(rec.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  // A line longer than 511 characters arrives in pieces and only its last piece stays in text, so
  // the closing line has to fit for the search to see it whole.
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text = buf;  // the last line
  fclose(f);
  EXPECT_NE(text.find("\"end\":\"reset\""), std::string::npos) << text;
  app->Release();
  unlink(rec.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace simtest
