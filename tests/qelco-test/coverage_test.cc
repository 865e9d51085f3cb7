// The runner's coverage records: merging keeps the earliest place, files read back as written,
// the summary's text, and the gates.
#include "tools/qelco-test/coverage.h"

#include "sim/model/coverage.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace {

// Follows coverage records through their whole use: merged per layout, written as JSON and read
// back, summed up as text, held against percentage gates and drawn as an HTML page. It and
// OneLayout build the small sets that the tests feed in. An item made without a scenario counts as
// never covered, and the expected counts and "never" lines rest on that. Expected texts are mostly
// compared whole, so a change of wording in the output needs a change here.
CoverageItem It(const char *kind, const char *element, const char *what, const char *scenario = "",
                long seq = 0) {
  CoverageItem it;
  it.kind = kind;
  it.element = element;
  it.what = what;
  it.scenario = scenario;
  // The line is the scenario and the place in it, such as s/b.qel:2. It stays empty for an item
  // that was never covered.
  if (*scenario) it.line = std::string(scenario) + ":" + std::to_string(seq);
  it.seq = seq;
  return it;
}

CoverageSet OneLayout(const char *scenario, std::vector<CoverageItem> items,
                      const char *digest = "d1", const char *path = "j.lay") {
  CoverageSet set;
  set.layouts.push_back(LayoutCoverage{path, digest, scenario, std::move(items), {}});
  return set;
}

TEST(CoverageMerge, KeepsTheEarliestPlaceWhateverTheOrder) {
  // a and b are merged, and scenario and seq give the place that must survive. The scenario is
  // compared before the place in it: s/a.qel at 9 beats s/b.qel at 2.
  struct {
    const char *name;
    CoverageItem a, b;
    const char *scenario;
    long seq;
  } kCases[] = {
      {"an earlier scenario wins", It("routes", "12-14", "set", "s/b.qel", 2),
       It("routes", "12-14", "set", "s/a.qel", 9), "s/a.qel", 9},
      {"in one scenario, the earlier place", It("routes", "12-14", "set", "s/a.qel", 5),
       It("routes", "12-14", "set", "s/a.qel", 3), "s/a.qel", 3},
      {"covered beats never", It("routes", "12-14", "set"),
       It("routes", "12-14", "set", "s/z.qel", 7), "s/z.qel", 7},
      {"never and never stay never", It("routes", "12-14", "set"), It("routes", "12-14", "set"), "",
       0},
  };
  for (const auto &c : kCases) {
    // Both orders must end the same, since the result may not depend on which run is merged first.
    for (bool swap : {false, true}) {
      CoverageSet set;
      MergeCoverage(OneLayout("s/a.qel", {swap ? c.b : c.a}), &set);
      MergeCoverage(OneLayout("s/b.qel", {swap ? c.a : c.b}), &set);
      ASSERT_EQ(set.layouts.size(), 1u) << c.name;
      ASSERT_EQ(set.layouts[0].items.size(), 1u) << c.name;
      EXPECT_EQ(set.layouts[0].items[0].scenario, c.scenario) << c.name << (swap ? " swapped" : "");
      EXPECT_EQ(set.layouts[0].items[0].seq, c.seq) << c.name << (swap ? " swapped" : "");
    }
  }
}

TEST(CoverageMerge, LayoutsAreKeptApartByDigestAndSortedByPath) {
  // The digest decides what is one layout: z.lay and y.lay share d2 and become one, while a.lay
  // stays apart and sorts first although it was added second.
  CoverageSet set;
  MergeCoverage(OneLayout("s/a.qel", {It("routes", "1-2", "set")}, "d2", "z.lay"), &set);
  MergeCoverage(OneLayout("s/a.qel", {It("routes", "1-2", "set")}, "d1", "a.lay"), &set);
  MergeCoverage(OneLayout("s/b.qel", {It("routes", "1-2", "set", "s/b.qel", 1)}, "d2", "y.lay"),
                &set);
  ASSERT_EQ(set.layouts.size(), 2u);
  EXPECT_EQ(set.layouts[0].path, "a.lay");
  // The first scenario that loaded a layout names its path.
  EXPECT_EQ(set.layouts[1].path, "z.lay");
  // The item came in uncovered with the first set; the third set covers it although its layout had
  // another path.
  EXPECT_TRUE(set.layouts[1].items[0].covered());
}

TEST(CoverageFile, ReadsBackAsWritten) {
  // The quotes in the scenario name need escaping in JSON, and the set holds a covered and a never
  // covered item, so both forms are written and read.
  CoverageSet set = OneLayout(
      "s/a \"quoted\".qel",
      {It("routes", "12-14", "set", "s/a \"quoted\".qel", 4), It("relays", "12HR", "dropped")});
  std::string json = CoverageJson(set), err;
  CoverageSet back;
  ASSERT_TRUE(ReadCoverageJson(json, &back, &err)) << err;
  // Comparing the two texts checks each field that gets written, without comparing the structures
  // one member at a time.
  EXPECT_EQ(CoverageJson(back), json);
}

TEST(CoverageFile, RefusesWhatIsNotACoverageFile) {
  // Byte positions count from 1, so empty text fails at byte 1, and in the second row the closing
  // brace where a value should stand is byte 28. The later rows are sound JSON refused for their
  // content: another version, a layout without all its parts, and a covered item that does not say
  // where.
  struct {
    const char *text;
    const char *err;
  } kCases[] = {
      {"", "not JSON at byte 1: the end of the text"},
      {"{\"version\": 1, \"layouts\": [}", "not JSON at byte 28: a value expected"},
      {"{\"version\": 2, \"layouts\": []}", "not a coverage file of version 1"},
      {"{\"version\": 1, \"layouts\": [{\"path\": \"j.lay\"}]}",
       "a layout lacks its path, digest, scenario or items"},
      {"{\"version\": 1, \"layouts\": [{\"path\": \"j.lay\", \"digest\": \"d\", \"scenario\": "
       "\"a\", \"items\": [{\"kind\": \"routes\", \"element\": \"1-2\", \"what\": \"set\", "
       "\"covered\": true}]}]}",
       "a covered item of layout j.lay lacks its scenario, line or seq"},
  };
  for (const auto &c : kCases) {
    CoverageSet set;
    std::string err;
    EXPECT_FALSE(ReadCoverageJson(c.text, &set, &err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST(CoverageSummary, CountsThenWhatWasNeverCovered) {
  // Routes count by element, 1 of 2. Switches count N and R apart, so switch 3 is complete for N
  // and open for R. A relay counts only when seen both ways: 12HR was picked and dropped, 3LK only
  // dropped, which gives 1/2.
  CoverageSet set = OneLayout(
      "s/a.qel",
      {It("routes", "12-14", "set", "s/a.qel", 2), It("routes", "12-20", "set"),
       It("switches", "3", "N", "s/a.qel", 2), It("switches", "3", "R"),
       It("relays", "12HR", "picked", "s/a.qel", 2), It("relays", "12HR", "dropped", "s/a.qel", 1),
       It("relays", "3LK", "picked"), It("relays", "3LK", "dropped", "s/a.qel", 1)});
  EXPECT_EQ(CoverageSummary(set),
            "coverage of j.lay: routes 1/2 set; switches 1/1 N, 0/1 R; relays 1/2 both ways\n"
            "  routes never set: 12-20\n"
            "  switches never thrown R: 3\n"
            "  relays never picked: 3LK\n");
  CoverageSet full = OneLayout("s/a.qel", {It("exits", "14", "lit", "s/a.qel", 1)});
  EXPECT_EQ(CoverageSummary(full), "coverage of j.lay: exits 1/1 lit\n  every item covered\n");
  // Two texts under one path are told apart by their digests.
  MergeCoverage(OneLayout("s/a.qel", {It("exits", "14", "lit")}, "d9"), &full);
  EXPECT_EQ(CoverageSummary(full),
            "coverage of j.lay (digest d1): exits 1/1 lit\n  every item covered\n"
            "coverage of j.lay (digest d9): exits 0/1 lit\n  exits never lit: 14\n");
}

TEST(CoverageGate, Parses) {
  // A gate is a known kind or all, an equals sign and a number from 0 to 100, both ends included.
  // Kinds are matched by case, and nothing may follow the number. The nan row matters because nan
  // is neither below 0 nor above 100, so a check for those two alone would let it through.
  struct {
    const char *text;
    bool ok;
    const char *kind;
    double percent;
  } kCases[] = {
      {"routes=80", true, "routes", 80}, {"relays=12.5", true, "relays", 12.5},
      {"all=0", true, "all", 0},         {"all=100", true, "all", 100},
      {"rails=5", false, "", 0},         {"routes", false, "", 0},
      {"routes=", false, "", 0},         {"routes=101", false, "", 0},
      {"routes=-1", false, "", 0},       {"routes=5x", false, "", 0},
      {"Routes=5", false, "", 0},        {"routes=nan", false, "", 0},
  };
  for (const auto &c : kCases) {
    CoverageGate g;
    EXPECT_EQ(ParseCoverageGate(c.text, &g), c.ok) << c.text;
    // After a refusal the gate's contents are not looked at; the kind and percent in those rows
    // are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(g.kind, c.kind);
    EXPECT_EQ(g.percent, c.percent);
  }
}

TEST(CoverageGate, NamesEachShortfall) {
  CoverageSet set =
      OneLayout("s/a.qel", {It("routes", "12-14", "set", "s/a.qel", 2),
                            It("routes", "12-20", "set"), It("switches", "3", "N", "s/a.qel", 2)});
  // Routes stand at 1 of 2, so a gate of 50 is met exactly and 51 is not. All items together are 2
  // of 3, or 66.7%, under 70. The set has no tracks, and a gate on a kind without items reports no
  // shortfall, even at 100.
  std::vector<CoverageGate> gates = {
      {"routes", 50}, {"routes", 51}, {"switches", 100}, {"all", 70}, {"tracks", 100}};
  std::vector<std::string> lines = CoverageShortfalls(set, gates);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "coverage of routes is 50.0% (1 of 2 items), under 51%");
  EXPECT_EQ(lines[1], "coverage of all is 66.7% (2 of 3 items), under 70%");
}

}  // namespace

namespace {

// The page holds what the summary says, escaped, and every covered item with its place; a
// layout that cannot be read here is named, not drawn.
TEST(CoverageHtml, NamesEveryItemAndEscapesText) {
  // The angle brackets and the ampersand must come out escaped, and the path points to a layout
  // that cannot be opened, which leads to the notice in place of a drawing.
  CoverageSet set = OneLayout(
      "s/<a>.qel", {It("routes", "12-14", "set", "s/<a>.qel", 2), It("routes", "12-20", "set")},
      "d1", "/nonexistent/a&b.lay");
  std::string html = CoverageHtml(set);
  EXPECT_NE(html.find("<h2>/nonexistent/a&amp;b.lay</h2>"), std::string::npos) << html;
  EXPECT_NE(html.find("routes never set: 12-20"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>route 12-14 set</td><td>s/&lt;a&gt;.qel:2 (s/&lt;a&gt;.qel)"),
            std::string::npos)
      << html;
  // The uncovered route is named in the summary part, as checked above, but gets no row in the
  // table of covered items.
  EXPECT_EQ(html.find("route 12-20 set</td>"), std::string::npos);
  EXPECT_NE(html.find("No drawing: /nonexistent/a&amp;b.lay cannot be read here."),
            std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // The search runs over the whole page, so even an address in plain text would fail it.
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing fetched";
}

}  // namespace

namespace {

// A layout that can be read is drawn by the view's drawing module from the layout object the
// view is sent, its data kept inert: a path holding "</script>" cannot end the element early.
TEST(CoverageHtml, DrawsWithTheViewsModuleAndKeepsItsDataInert) {
  char tmp[] = "/tmp/coverage-html-XXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  std::string dir = std::string(tmp) + "/x<", path = dir + "/script>.lay";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string text = "section 1 100\nsection 2 100\nlink 1 2\nsignal 10 at 1 up\n";
  std::ofstream(path, std::ios::binary) << text;
  CoverageSet set = OneLayout("s/a.qel",
                              {It("tracks", "1", "hand", "s/a.qel", 2), It("tracks", "1", "train"),
                               It("tracks", "2", "train")},
                              sim::TextDigest(text).c_str(), path.c_str());
  std::string html = CoverageHtml(set);
  size_t data = html.find("<script type=\"application/json\" id=\"layout-0-data\">");
  ASSERT_NE(data, std::string::npos) << html;
  size_t end = html.find("</script>", data);
  std::string json = html.substr(data, end - data);
  EXPECT_NE(json.find("\"name\":\"" + std::string(tmp) + "/x<\\/script>.lay\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"grades\":{\"tracks\":{\"1\":\"part\",\"2\":\"none\"}"), std::string::npos)
      << json;
  EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"schematic\" "
                      "id=\"layout-0\""),
            std::string::npos);
  EXPECT_NE(html.find("function drawWhole(layout, parent)"), std::string::npos);
  unlink(path.c_str());
  rmdir(dir.c_str());
  rmdir(tmp);
}

// A place's seq that is not a whole number in range (1e300, 1e999 that reads as infinity, a
// fraction, below 0) is refused where it is read, never cast; and many layouts merge in time
// linear in their number (sorted once, found by digest), each kept apart.
TEST(Coverage, SeqsOutOfRangeAreRefusedAndManyLayoutsMerge) {
  auto file = [](const std::string &seq) {
    return "{\"version\":1,\"layouts\":[{\"path\":\"a.lay\",\"digest\":\"d\",\"scenario\":"
           "\"s/a.qel\",\"items\":[{\"kind\":\"tracks\",\"element\":\"1\",\"what\":"
           "\"train\",\"covered\":true,\"scenario\":\"s/a.qel\",\"line\":\"s/a.qel:2\","
           "\"seq\":" +
           seq + "}]}]}";
  };
  for (const char *bad : {"1e300", "1e999", "-1", "2.5"}) {
    CoverageSet set;
    std::string err;
    EXPECT_FALSE(ReadCoverageJson(file(bad), &set, &err)) << bad;
    EXPECT_EQ(err,
              "a covered item of layout a.lay has a seq that is not a whole number from 0 "
              "to 2^53")
        << bad;
  }
  CoverageSet good;
  std::string err;
  ASSERT_TRUE(ReadCoverageJson(file("7"), &good, &err)) << err;
  EXPECT_EQ(good.layouts[0].items[0].seq, 7);

  CoverageSet many, into;
  const int kLayouts = 20000;
  for (int n = kLayouts; n > 0; n--) {
    std::string name = "l" + std::to_string(n) + ".lay";
    many.layouts.push_back(
        OneLayout("s/a.qel", {It("tracks", "1", "train")}, name.c_str(), name.c_str()).layouts[0]);
  }
  MergeCoverage(many, &into);
  MergeCoverage(many, &into);  // the same again: merged into what is there
  ASSERT_EQ(into.layouts.size(), size_t(kLayouts));
  EXPECT_EQ(into.layouts.front().path, "l1.lay");
  EXPECT_EQ(into.layouts.back().path, "l9999.lay");
  EXPECT_EQ(into.layouts.front().items.size(), 1u);
}

// A layout path that names no regular file (a device that never ends, a FIFO no one writes)
// is not read: the page says it cannot be read here, at once and without taking the device in.
TEST(CoverageHtml, ALayoutPathThatIsNoFileIsNotRead) {
  char tmp[] = "/tmp/coverage-html-XXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  std::string fifo = std::string(tmp) + "/pipe.lay";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {std::string("/dev/zero"), fifo}) {
    CoverageSet set = OneLayout("s/a.qel", {It("tracks", "1", "train")}, "0", path.c_str());
    std::string html = CoverageHtml(set);
    EXPECT_NE(html.find("No drawing: " + path + " cannot be read here."), std::string::npos)
        << path;
  }
  unlink(fifo.c_str());
  rmdir(tmp);
}

}  // namespace
