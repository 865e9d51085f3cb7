// How evenly --shard splits a suite: 10,000 scenarios whose lengths are skewed (log-normal,
// a few hundred times apart, as real suites are) over 50 shards, split by position and by
// recorded time (--durations). Prints the longest shard over the mean for each.
//   build-bench/bin/shard_bench [SCENARIOS SHARDS]
#include "tools/qelco-test/durations.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Longest shard over the mean shard, each shard's time the sum of its scenarios'.
double Spread(const std::vector<std::vector<Scenario>> &shards, const Durations &times) {
  double total = 0, longest = 0;
  for (const auto &shard : shards) {
    double t = 0;
    for (const Scenario &s : shard) t += times.at(s.name);
    total += t;
    longest = std::max(longest, t);
  }
  return longest / (total / shards.size());
}

}  // namespace

int main(int argc, char **argv) {
  int count = argc > 2 ? atoi(argv[1]) : 10000, shards = argc > 2 ? atoi(argv[2]) : 50;
  std::mt19937 random(20261224);
  std::lognormal_distribution<double> length(-3.0, 1.2);  // median 0.05 s, a tail to seconds
  std::vector<Scenario> all;
  Durations times;
  for (int i = 0; i < count; i++) {
    char name[64];
    snprintf(name, sizeof name, "scenarios/s%05d.qel", i);
    all.push_back({name, name});
    times[name] = length(random);
  }
  std::sort(all.begin(), all.end(),
            [](const Scenario &a, const Scenario &b) { return a.name < b.name; });
  std::vector<std::vector<Scenario>> byPosition, byTime;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < shards; i++) byTime.push_back(TakeTimedShard(all, times, i, shards));
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (int i = 0; i < shards; i++) byPosition.push_back(TakeShard(all, i, shards));
  double longest = 0;
  for (const auto &t : times) longest = std::max(longest, t.second);
  printf("scenarios %d shards %d longest_scenario_s %.3f mean_shard_s %.3f\n", count, shards,
         longest, [&] {
           double total = 0;
           for (const auto &t : times) total += t.second;
           return total / shards;
         }());
  printf("by_position_max_over_mean %.4f\n", Spread(byPosition, times));
  printf("by_time_max_over_mean %.4f\n", Spread(byTime, times));
  printf("split_ms_per_shard %.2f\n", ms / shards);
  return 0;
}
