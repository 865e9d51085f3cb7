// The simulator around the interlocking: the change hook a view relies on.
#include "sim/layout/loader.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using simtest::Sim;

namespace {

// Checks that onChange fires when something changes and stays silent for reads, refusals and clock
// steps in which nothing moves. The steps run in order on one simulator and lean on each other:
// the exit needs the initiation, and train 1 must be created before it can move, halt or be
// killed. A second layout is then put in to see that the hook survives.
TEST(Simulator, ChangeHookFollowsEveryChangeAndOnlyMovingSteps) {
  Sim t;
  int calls = 0;
  t.s->onChange = [&calls] { calls++; };
  struct Step {
    const char *what;
    std::function<void(Sim &)> run;
    bool changes;
  } steps[] = {
      {"a clock step with no trains", [](Sim &u) { u.s->Advance(1); }, false},
      {"initiate", [](Sim &u) { u.il().Initiate(u.Sig(12)); }, true},
      {"exit",
       [](Sim &u) {
         std::string err;
         u.il().Exit(u.Ex(14), &err);
       },
       true},
      {"full window", [](Sim &u) { u.il().ShowFullWindow(u.Sig(12), true); }, true},
      {"hand occupation", [](Sim &u) { u.il().SetHandOccupied(u.Tr(201), true); }, true},
      {"legend", [](Sim &u) { u.s->Remark("hello"); }, true},
      {"a refused window", [](Sim &u) { u.s->Window("sideways"); }, false},
      {"new train",
       [](Sim &u) {
         int n = 0;
         std::string err;
         u.s->trains().Create(u.Tr(101), 1, 10, true, sim::PanelState::kRest, &n, &err);
       },
       true},
      {"a clock step moving it", [](Sim &u) { u.s->Advance(1); }, true},
      {"halt", [](Sim &u) { u.s->trains().Halt(1); }, true},
      {"a clock step with the train halted", [](Sim &u) { u.s->Advance(1); }, false},
      {"reading state", [](Sim &u) { u.il().Aspect(u.Sig(12)); }, false},
      {"kill", [](Sim &u) { u.s->trains().Kill(1); }, true},
  };
  for (const Step &st : steps) {
    calls = 0;
    st.run(t);
    // Only whether the hook ran is compared, so one operation may call it several times.
    EXPECT_EQ(calls > 0, st.changes) << st.what;
  }
  // A new interlocking keeps the hook.
  calls = 0;
  std::string err;
  t.s->Use(sim::ParseLayout(simtest::kJunction, "again.lay", &err), "again.lay");
  EXPECT_GT(calls, 0);
  // Cleared again so that calls made by the load cannot pass for the one Initiate must cause.
  calls = 0;
  t.il().Initiate(t.Sig(12));
  EXPECT_GT(calls, 0);
}

}  // namespace
