// The simulator's coverage record: which items each operation covers, under which mark.
#include "sim/model/coverage.h"

#include "sim/layout/loader.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using simtest::Sim;

// A junction whose coverage is recorded from its load on: mark 1 is the load, mark 2 the
// operations of a case.
struct Recorded : Sim {
  explicit Recorded(const std::string &layout = simtest::kJunction) : Sim(layout) {
    s->coverage.Mark("t.qel:1");
    s->coverage.NextLayout("junction.lay", sim::TextDigest(layout));
    std::string err;
    s->Use(sim::ParseLayout(layout, "junction.lay", &err), "junction.lay");
    s->coverage.Mark("t.qel:2");
  }
  // What automation's handlers do around each call.
  bool Press(int exit) {
    std::string err;
    bool set = il().Exit(Ex(exit), &err);
    s->coverage.ExitPressed(il(), Ex(exit), !set);
    return set;
  }
  void Cancel(int sig) {
    s->coverage.SignalCancelled(il(), Sig(sig));
    il().Cancel(Sig(sig));
  }
  bool Throw(int sw, bool reverse) {
    std::string err;
    bool ok = il().Throw(Sw(sw), reverse, false, &err);
    if (ok)
      s->coverage.SwitchThrown(Sw(sw), reverse);
    else
      s->coverage.ThrowRefused(il(), Sw(sw));
    return ok;
  }
  bool Initiate(int g) {
    bool asked = il().signals()[Sig(g)].route == sim::kNone;
    bool lit = il().Initiate(Sig(g));
    if (asked) s->coverage.SignalInitiated(il(), Sig(g));
    return lit;
  }
  bool Route(int g, int x) { return Initiate(g), Press(x); }
  void SetTrack(int track, bool on) { il().SetHandOccupied(Tr(track), on); }
};

// Builds an item exactly as the record prints it, so that a plain text search finds it.
// Item("signals", "12", "STOP", 1) gives ["signals","12","STOP",1,"t.qel:1"]; sequence 0 has an
// empty mark and means not covered.
std::string Item(const char *kind, const char *element, const char *what, int seq) {
  return std::string("[\"") + kind + "\",\"" + element + "\",\"" + what + "\"," +
         std::to_string(seq) + ",\"" + (seq ? "t.qel:" + std::to_string(seq) : "") + "\"]";
}

struct Case {
  const char *name;
  std::function<void(Recorded &)> run;
  std::vector<std::string> covered;    // at mark 2
  std::vector<std::string> uncovered;  // still not covered afterwards
};

// A switch's starting position does not cover it: after the load alone 3NWK is picked, yet the N
// item of switch 3 is still at 0. A throw or a route has to put it there.
TEST(Coverage, EachOperationCoversItsItems) {
  const Case kCases[] = {
      {"the load alone: the state a layout starts in",
       [](Recorded &) {},
       {Item("signals", "12", "STOP", 1), Item("relays", "12HR", "dropped", 1),
        Item("relays", "3NWK", "picked", 1), Item("relays", "102TR", "picked", 1)},
       {Item("routes", "12-14", "set", 0), Item("switches", "3", "N", 0),
        Item("signals", "12", "APPROACH", 0), Item("relays", "12HR", "picked", 0),
        Item("exits", "14", "lit", 0)}},
      {"a route set and cancelled",
       [](Recorded &r) {
         // A failed ASSERT leaves only this lambda, so the record is still compared below and may
         // report further failures that follow from the first.
         ASSERT_TRUE(r.Route(12, 14));
         r.Cancel(12);
       },
       {Item("routes", "12-14", "set", 2), Item("routes", "12-14", "cancelled", 2),
        Item("switches", "3", "N", 2), Item("signals", "12", "APPROACH", 2),
        Item("exits", "14", "lit", 2), Item("exits", "20", "lit", 2),
        Item("exits", "14", "pressed", 2), Item("relays", "12HR", "picked", 2),
        Item("relays", "3LK", "picked", 2), Item("relays", "14ESR", "picked", 2)},
       {Item("routes", "12-14", "released", 0), Item("routes", "12-14", "refused", 0),
        Item("routes", "12-20", "set", 0), Item("switches", "3", "R", 0),
        Item("exits", "20", "pressed", 0), Item("signals", "12", "CALL-ON", 0)}},
      {"a route refused and a locked switch refused",
       [](Recorded &r) {
         ASSERT_TRUE(r.Route(16, 24));
         // The refused throw covers "refused" but not the R position, since the switch never
         // moved.
         ASSERT_FALSE(r.Throw(5, true));  // locked in 16-24
         r.Initiate(12);
         r.SetTrack(102, true);
         // A refused press still covers the exit's "pressed" item, along with the refusal of
         // 12-14.
         ASSERT_FALSE(r.Press(14));  // lit, but 102 is occupied now
       },
       {Item("routes", "16-24", "set", 2), Item("switches", "5", "refused", 2),
        Item("routes", "12-14", "refused", 2), Item("exits", "14", "pressed", 2)},
       {Item("routes", "16-24", "refused", 0), Item("switches", "5", "R", 0),
        Item("routes", "22-24", "set", 0), Item("switches", "3", "refused", 0)}},
      {"a track occupied by hand: the signal initiated lights none of its routes",
       [](Recorded &r) {
         r.SetTrack(104, true);
         // Initiating 16 asks for both of its routes, and each counts as refused. Route 22-24
         // stays uncovered because signal 22 was never initiated.
         ASSERT_FALSE(r.Initiate(16));
       },
       {Item("tracks", "104", "hand", 2), Item("relays", "104TR", "dropped", 2),
        Item("routes", "16-24", "refused", 2), Item("routes", "16-18", "refused", 2)},
       {Item("tracks", "104", "train", 0), Item("routes", "22-24", "refused", 0)}},
      {"a route the signal does not light is refused, the ones it lights are not",
       [](Recorded &r) {
         r.SetTrack(201, true);
         // Track 201 blocks only 12-20. Exit 14 still lights, so Initiate succeeds while the other
         // route is counted as refused.
         ASSERT_TRUE(r.Initiate(12));
         ASSERT_TRUE(r.Press(14));
         ASSERT_FALSE(r.Initiate(12));  // its route is set: nothing is asked for
       },
       {Item("routes", "12-20", "refused", 2)},
       {Item("routes", "12-14", "refused", 0)}},
      {"a throw each way, and a switch a route sets",
       [](Recorded &r) {
         ASSERT_TRUE(r.Throw(3, true));
         ASSERT_TRUE(r.Throw(3, false));
         // No throw touches switch 5 here: its R item comes from the route alone.
         ASSERT_TRUE(r.Route(22, 24));
       },
       {Item("switches", "3", "R", 2), Item("switches", "3", "N", 2), Item("switches", "5", "R", 2),
        Item("relays", "3RWK", "picked", 2), Item("relays", "5NWK", "dropped", 2)},
       {Item("switches", "5", "N", 0)}},
      {"a train through its route: occupied and released behind it",
       [](Recorded &r) {
         ASSERT_TRUE(r.Route(12, 14));
         r.NewTrain(101);
         // Long enough for the route to release behind the train. The STOP item of signal 12 is
         // still expected under mark 1, since an item keeps the mark that first covered it.
         r.RunFor(120);
       },
       {Item("tracks", "101", "train", 2), Item("tracks", "102", "train", 2),
        Item("routes", "12-14", "released", 2), Item("relays", "102RR", "picked", 2),
        Item("relays", "102TR", "dropped", 2), Item("signals", "12", "STOP", 1)},
       {Item("routes", "12-14", "cancelled", 0), Item("tracks", "102", "hand", 0)}},
      {"an occupied route: call-on",
       [](Recorded &r) {
         ASSERT_TRUE(r.Route(12, 14));
         // The track is occupied only after the route is set; occupied earlier, it could have kept
         // the exit from lighting.
         r.SetTrack(103, true);
       },
       {Item("signals", "12", "CALL-ON", 2), Item("relays", "12COR", "picked", 2)},
       {Item("signals", "12", "CLEAR", 0)}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh junction for each case, so that no item is covered by the case before it.
    Recorded r;
    c.run(r);
    std::string record = r.s->coverage.Take();
    for (const std::string &item : c.covered)
      EXPECT_NE(record.find(item), std::string::npos) << item;
    // These are searched for as well, with sequence 0. An item missing from the record altogether
    // therefore fails, just as one that got covered does.
    for (const std::string &item : c.uncovered)
      EXPECT_NE(record.find(item), std::string::npos) << item;
  }
}

// Signal 12's route 12-14 ends at 14, where signal 16 stands: 12 can show CLEAR. Signal 16's
// routes end where no signal stands: it has no CLEAR item at all.
TEST(Coverage, ClearOnlyWhereASignalStandsBeyond) {
  Recorded r;
  std::string record = r.s->coverage.Take();
  EXPECT_NE(record.find(Item("signals", "12", "CLEAR", 0)), std::string::npos);
  EXPECT_EQ(record.find(Item("signals", "16", "CLEAR", 0)), std::string::npos);
  EXPECT_NE(record.find("[\"signals\",\"16\",\"CLEAR\",\"no route from the signal ends at a "
                        "signal with a route\"]"),
            std::string::npos)
      << record;
}

// What the layout's text rules out is left out of the items and listed once, with why. The
// junction, and a layout with a signal, an exit, a switch and a track that no route uses and
// an approach locked signal: what each rule keeps, worked out from the text by hand.
TEST(Coverage, WhatNoRunCanCoverIsLeftOutAndListedOnce) {
  const std::string kSpare =
      "section 1 100\nsection 2 100\nsection 3 100\nsection 4 100\nlink 1 2\n"
      "switch 1 at 2 up normal 3 reverse 4\nsignal 10 at 1 up\nsignal 12 at 4 up\n"
      "signal 14 at 3 down\nexit 20 at 2 up\nexit 22 at 3 up\nroute 10 20 via 2\n"
      "approach 10\n";
  const char *kNoClear = "no route from the signal ends at a signal with a route";
  const char *kNoApproach = "the signal is not approach locked";
  const char *kNoStart = "no route starts at the signal";
  const struct {
    const char *name;
    std::string text;
    std::string uncoverable;  // every [kind, element, what, why], in the record's order
  } kCases[] = {
      {"junction", simtest::kJunction,
       std::string("[\"signals\",\"16\",\"CLEAR\",\"") + kNoClear +
           "\"],[\"signals\",\"22\",\"CLEAR\",\"" + kNoClear +
           "\"],[\"relays\",\"12ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"16DR\",\"picked\",\"" + kNoClear +
           "\"],[\"relays\",\"16ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"22DR\",\"picked\",\"" + kNoClear +
           "\"],[\"relays\",\"22ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"101RR\",\"picked\",\"the track is in no route\"],"
           "[\"relays\",\"203RR\",\"picked\",\"the track is in no route\"]"},
      {"spare", kSpare,
       std::string("[\"switches\",\"1\",\"refused\",\"no route needs the switch\"],") +
           "[\"signals\",\"10\",\"CLEAR\",\"" + kNoClear + "\"]," +
           "[\"signals\",\"12\",\"APPROACH\",\"" + kNoStart +
           "\"],[\"signals\",\"12\",\"CLEAR\",\"" + kNoStart +
           "\"],[\"signals\",\"12\",\"CALL-ON\",\"" + kNoStart +
           "\"],[\"signals\",\"14\",\"APPROACH\",\"" + kNoStart +
           "\"],[\"signals\",\"14\",\"CLEAR\",\"" + kNoStart +
           "\"],[\"signals\",\"14\",\"CALL-ON\",\"" + kNoStart +
           "\"],[\"exits\",\"22\",\"lit\",\"no route ends at the exit\"]," +
           "[\"relays\",\"10DR\",\"picked\",\"" + kNoClear + "\"]," +
           "[\"relays\",\"12HR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12DR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12COR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12RSR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"14HR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"14DR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"14COR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"14RSR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"14ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"22NXR\",\"picked\",\"no route ends at the exit\"]," +
           "[\"relays\",\"22ESR\",\"picked\",\"no route ends at the exit\"]," +
           "[\"relays\",\"1LK\",\"picked\",\"no route needs the switch\"]," +
           "[\"relays\",\"1RR\",\"picked\",\"the track is in no route\"]," +
           "[\"relays\",\"3RR\",\"picked\",\"the track is in no route\"]," +
           "[\"relays\",\"4RR\",\"picked\",\"the track is in no route\"]"},
      // A signal beyond with no route of its own can never show a proceed aspect, so the
      // signal before it can never clear either.
      {"beyond",
       "section 1 100\nsection 2 100\nsection 3 100\nlink 1 2\nlink 2 3\nsignal 10 at 1 up\n"
       "signal 12 at 2 up\nexit 20 at 2 up\nroute 10 20 via 2\n",
       std::string("[\"signals\",\"10\",\"CLEAR\",\"") + kNoClear +
           "\"],[\"signals\",\"12\",\"APPROACH\",\"" + kNoStart +
           "\"],[\"signals\",\"12\",\"CLEAR\",\"" + kNoStart +
           "\"],[\"signals\",\"12\",\"CALL-ON\",\"" + kNoStart +
           "\"],[\"relays\",\"10DR\",\"picked\",\"" + kNoClear +
           "\"],[\"relays\",\"10ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"12HR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12DR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12COR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12RSR\",\"picked\",\"" + kNoStart +
           "\"],[\"relays\",\"12ASR\",\"dropped\",\"" + kNoApproach +
           "\"],[\"relays\",\"1RR\",\"picked\",\"the track is in no route\"]," +
           "[\"relays\",\"3RR\",\"picked\",\"the track is in no route\"]"},
  };
  for (const auto &c : kCases) {
    simtest::Sim t;
    t.s->coverage.Mark("t.qel:1");
    t.s->coverage.NextLayout("c.lay", sim::TextDigest(c.text));
    std::string err;
    auto il = sim::ParseLayout(c.text, "c.lay", &err);
    ASSERT_TRUE(il) << c.name << ": " << err;
    t.s->Use(std::move(il), "c.lay");
    std::string record = t.s->coverage.Take();
    size_t at = record.find(",\"uncoverable\":[");
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(record.substr(at + 16, record.size() - at - 16 - 4), c.uncoverable) << c.name;
    // None of them is an item as well.
    for (const char *gone : {"\"16DR\",\"picked\",0", "\"1RR\",\"picked\",0"})
      EXPECT_EQ(record.find(gone), std::string::npos) << c.name << " " << gone;
  }
}

// A layout loaded again with the same text is the same layout; another text is another.
TEST(Coverage, LayoutsAreToldApartByTheirText) {
  Recorded r;
  // Same file name, different text: only the digest can tell the two layouts apart.
  std::string err, edited = std::string(simtest::kJunction) + "# edited\n";
  r.s->coverage.NextLayout("junction.lay", sim::TextDigest(simtest::kJunction));
  r.s->Use(sim::ParseLayout(simtest::kJunction, "junction.lay", &err), "junction.lay");
  r.s->coverage.NextLayout("junction.lay", sim::TextDigest(edited));
  r.s->Use(sim::ParseLayout(edited, "junction.lay", &err), "junction.lay");
  std::string record = r.s->coverage.Take();
  size_t first = record.find("\"digest\":\"" + sim::TextDigest(simtest::kJunction) + "\"");
  size_t second = record.find("\"digest\":\"" + sim::TextDigest(edited) + "\"");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  // The next digest key after the first must already be the edited one. Had the reload of the same
  // text opened a layout of its own, its digest would stand in between.
  EXPECT_EQ(record.find("\"digest\"", first + 1), second) << "two layouts, not three";
  // Taken, the record starts again empty, and nothing is counted until the next mark.
  EXPECT_EQ(r.s->coverage.Take(), "{\"layouts\":[]}");
  // Take also drops the current mark, which is why recording stays off until Mark is called again.
  EXPECT_FALSE(r.s->coverage.active());
}

// The station: its overlap set and released, its flank point locked, its diamond refusing a
// route; the junction, which has none of them, has none of these items.
TEST(Coverage, OverlapsFlankPointsAndCrossings) {
  Recorded t(simtest::Example("station.lay"));
  std::string before = t.s->coverage.Take();
  for (const char *part :
       {"[\"overlaps\",\"18\",\"set\",0,", "[\"overlaps\",\"18\",\"released\",0,",
        "[\"flank\",\"7\",\"locked\",0,", "[\"flank\",\"9\",\"locked\",0,",
        "[\"crossings\",\"105/502\",\"refused\",0,"})
    EXPECT_NE(before.find(part), std::string::npos) << part << " in " << before;
  Recorded s(simtest::Example("station.lay"));
  ASSERT_TRUE(s.Route(10, 18));
  ASSERT_TRUE(s.Route(12, 16));
  EXPECT_FALSE(s.Initiate(50));  // 502 crosses 105, in route 12-16
  s.Cancel(12);
  s.Cancel(10);
  std::string after = s.s->coverage.Take();
  for (const char *part :
       {"[\"overlaps\",\"18\",\"set\",2,", "[\"overlaps\",\"18\",\"released\",2,",
        "[\"flank\",\"7\",\"locked\",2,", "[\"flank\",\"9\",\"locked\",0,",
        "[\"crossings\",\"105/502\",\"refused\",2,"})
    EXPECT_NE(after.find(part), std::string::npos) << part << " in " << after;
  Recorded j;
  std::string junction = j.s->coverage.Take();
  for (const char *kind : {"\"overlaps\"", "\"flank\"", "\"crossings\""})
    EXPECT_EQ(junction.find(kind), std::string::npos) << kind;
}

// Failure items appear with a layout's first failure or repair, for every element of each
// kind; a record without failures has none of them.
TEST(Coverage, FailureItemsComeWithTheFirstFailure) {
  Recorded r;
  std::string before = r.s->coverage.Take();
  EXPECT_EQ(before.find("failed"), std::string::npos);
  EXPECT_EQ(before.find("repaired"), std::string::npos);

  Recorded f;
  ASSERT_TRUE(f.il().FailTrack(f.Tr(103)));
  f.s->coverage.Failure(f.il(), sim::FailedPart::kTrack, f.Tr(103), true);
  ASSERT_TRUE(f.il().FailLamp(f.Sig(16)));
  f.s->coverage.Failure(f.il(), sim::FailedPart::kLamp, f.Sig(16), true);
  ASSERT_TRUE(f.il().RepairLamps(f.Sig(16)));
  f.s->coverage.Failure(f.il(), sim::FailedPart::kLamp, f.Sig(16), false);
  std::string record = f.s->coverage.Take();
  for (const std::string &item :
       {Item("tracks", "103", "failed", 2), Item("tracks", "103", "repaired", 0),
        Item("tracks", "101", "failed", 0), Item("signals", "16", "lamp failed", 2),
        Item("signals", "16", "lamp repaired", 2), Item("signals", "12", "lamp failed", 0),
        Item("switches", "3", "detection lost", 0), Item("switches", "5", "detection repaired", 0)})
    EXPECT_NE(record.find(item), std::string::npos) << item;
  EXPECT_EQ(record.find("\"tracks\",\"103\",\"failed\""),
            record.rfind("\"tracks\",\"103\",\"failed\""))
      << "each item once";
}

}  // namespace
