/*
 * Loads a layout into a simulator and gives the tests short ways to drive it. The constructor
 * parses the text, hands the interlocking to the simulator and collects its log lines in memory;
 * the helpers then set routes, add trains and step the clock through that simulator. A failure to
 * load, to create a train or to find a relay is recorded as a test failure.
 */
#include "tests/sim/fixture.h"

#include "sim/layout/loader.h"
#include "sim/model/relays.h"

#include <gtest/gtest.h>

namespace simtest {

const char kJunction[] = R"(# test junction
section 101 400
section 102 100
section 103 300
section 104 100
section 105 400
section 201 300
section 202 400
section 203 200
link 101 102
switch 3 at 102 up normal 103 reverse 201
link 103 104
link 104 105
link 201 202
switch 5 at 104 down normal 103 reverse 203
signal 12 at 101 up
signal 16 at 103 up
signal 22 at 203 up
exit 14 at 103 up
exit 20 at 202 up
exit 24 at 104 up
exit 18 at 105 up
route 12 14 via 102 103 switches 3N
route 12 20 via 102 201 202 switches 3R
route 16 24 via 104 switches 5N
route 16 18 via 104 105 switches 5N
route 22 24 via 104 switches 5R
route 22 18 via 104 105 switches 5R
)";

Sim::Sim(const std::string &layout) {
  // The callback keeps this, so the Sim must stay at its address while the simulator can log.
  s = std::make_shared<sim::Simulator>([this](const std::string &l) { log.push_back(l); });
  std::string err;
  auto il = sim::ParseLayout(layout, "test.lay", &err);
  EXPECT_TRUE(il) << err;
  if (il) s->Use(std::move(il), "test.lay");
  // Tests see only the lines logged after loading.
  log.clear();
}

bool Sim::Route(int g, int x) {
  std::string err;
  return il().Initiate(Sig(g)) && il().Exit(Ex(x), &err);
}

void Sim::RunFor(double seconds) {
  // A part step counts whole: 3.25 s takes seven steps, 3.5 s in all.
  for (double done = 0; done < seconds; done += 0.5) s->Advance(0.5);
}

int Sim::NewTrain(int track, double speed, bool autopilot) {
  int n = 0;
  std::string err;
  EXPECT_TRUE(s->trains().Create(Tr(track), 0, speed, autopilot, sim::PanelState::kRest, &n, &err))
      << err;
  return n;
}

bool Relay(Sim &t, const std::string &name) {
  bool picked = false;
  std::string err;
  EXPECT_TRUE(sim::RelayState(t.il(), name, &picked, &err)) << err;
  return picked;
}

}  // namespace simtest
