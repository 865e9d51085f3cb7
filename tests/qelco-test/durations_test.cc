#include "tools/qelco-test/durations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

std::vector<Scenario> Named(const std::vector<std::string> &names) {
  std::vector<Scenario> all;
  for (const std::string &n : names) all.push_back({n, n});
  return all;
}

std::string Names(const std::vector<Scenario> &shard) {
  std::string out;
  for (const Scenario &s : shard) out += (out.empty() ? "" : " ") + s.name;
  return out;
}

// The report qelco-test writes, and what other writers put in: attributes in another order,
// single quotes, escaped names, cases without a file.
TEST(Durations, ReadFromJUnitAndStateFiles) {
  const struct {
    const char *text;
    Durations times;
  } kCases[] = {
      {"<?xml version=\"1.0\"?>\n<testsuites><testsuite name=\"qelco-test\">\n"
       "<testcase classname=\"s\" name=\"s/a.qel\" file=\"s/a.qel\" time=\"1.500\"/>\n"
       "<testcase time='0.25' name='s/b&amp;c.qel'>\n<failure message=\"x\">y</failure>"
       "</testcase>\n"
       "<testcase name=\"s/&#233;.qel\" time=\"2\"></testcase>\n"
       "<testcase name=\"no time\"/>\n<testcase name=\"s/bad.qel\" time=\"-1\"/>\n"
       "<testcases name=\"not a case\" time=\"3\"/>\n</testsuite></testsuites>\n",
       {{"s/a.qel", 1.5}, {"s/b&c.qel", 0.25}, {"s/\xC3\xA9.qel", 2}}},
      {"PASS 0.120 s/a.qel\nFAIL 3.000 s/b.qel\nPASS x s/c.qel\nodd line\nPASS 1.0 s/new\\nline\n",
       {{"s/a.qel", 0.12}, {"s/b.qel", 3}, {"s/new\nline", 1}}},
      {"", {}},
      // A time that is not a finite number, or no number at all, is no time known: an
      // infinite one would make every scenario of unknown time count as infinite too.
      {"<testcase name=\"a\" time=\"inf\"/><testcase name=\"b\" time=\"1e999\"/>"
       "<testcase name=\"c\" time=\"nan\"/><testcase name=\"d\" time=\"0.5s\"/>"
       "<testcase name=\"e\" time=\"0.5\"/>",
       {{"e", 0.5}}},
      {"PASS inf s/a\nFAIL 1e999 s/b\nPASS nan s/c\nPASS  s/d\nPASS 2 s/e\n", {{"s/e", 2}}},
  };
  for (const auto &c : kCases) {
    Durations times;
    ParseDurations(c.text, &times);
    EXPECT_EQ(times, c.times) << c.text;
  }
}

TEST(Durations, ShardsSplitByTimeLongestFirst) {
  std::vector<Scenario> all = Named({"a", "b", "c", "d", "e", "f", "new"});
  Durations times = {{"a", 10}, {"b", 1}, {"c", 6}, {"d", 5}, {"e", 4}, {"f", 2}, {"gone", 99}};
  // Longest first, each to the least loaded: a 10 -> 0, c 6 -> 1, d 5 -> 1 (11), "new" (the
  // mean of the known, 28/6) -> 0 (14.67), e 4 -> 1 (15), f 2 -> 0 (16.67), b 1 -> 1.
  EXPECT_EQ(Names(TakeTimedShard(all, times, 0, 2)), "a new f");
  EXPECT_EQ(Names(TakeTimedShard(all, times, 1, 2)), "c d e b");
  // Every scenario in exactly one shard, however many.
  for (int count : {1, 3, 7, 10}) {
    std::multiset<std::string> seen;
    for (int i = 0; i < count; i++)
      for (const Scenario &s : TakeTimedShard(all, times, i, count)) seen.insert(s.name);
    EXPECT_EQ(seen.size(), all.size()) << count;
    for (const Scenario &s : all) EXPECT_EQ(seen.count(s.name), 1u) << count;
  }
  // No time known at all: every scenario counts the same, taken in name order.
  EXPECT_EQ(Names(TakeTimedShard(Named({"c", "a", "b"}), {}, 0, 2)), "a c");
}

}  // namespace
