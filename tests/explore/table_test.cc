// The control table: read from CSV as a spreadsheet writes it, refused with file and line where
// it is not a table, compared with a layout, and written from one.
#include "tools/explore/table.h"

#include "tools/explore/table_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using explore::Table;
using explore::TableRow;

std::string Source(const std::string &path) { return std::string(QELCO_SOURCE_DIR) + "/" + path; }

// Columns in any order and letter case, quoted fields with commas, doubled quotes and a line
// end, comment and blank lines, a byte order mark and CRLF line ends, an empty spreadsheet row.
TEST(Table, ReadsWhatASpreadsheetWrites) {
  const std::string text =
      "\xEF\xBB\xBF# Control table of a junction\r\n"
      "TRACKS,Exit,signal,Points,CONFLICTS,approach,Release,overlap,Flank\r\n"
      "\r\n"
      "\"102 103\",14,12,3n,\"16-24, 22-18\",\"100\",60,,\r\n"
      "# a comment between rows\r\n"
      "104 105,18,16,5N,,own,7.5,\"104 7R\",\"3N\r\n5R\"\r\n"
      ",,,,,,,,\r\n"
      "104,24,16,5N,,OWN,7.5,,\r\n"
      "104,24,22,5R,,none,,,\r\n"
      "104 105,18,22,5R,,,,,\r\n";
  Table t;
  std::string err;
  ASSERT_TRUE(explore::ParseTable(text, "j.csv", &t, &err)) << err;
  ASSERT_EQ(t.rows.size(), 5u);
  const TableRow &a = t.rows[0];
  EXPECT_EQ(a.line, 4);
  EXPECT_EQ(a.route.signal, 12);
  EXPECT_EQ(a.route.exit, 14);
  EXPECT_EQ(a.tracks, (std::vector<int>{102, 103}));
  ASSERT_EQ(a.points.size(), 1u);
  EXPECT_EQ(a.points[0].number, 3);
  EXPECT_FALSE(a.points[0].reverse);
  ASSERT_EQ(a.conflicts.size(), 2u);
  EXPECT_EQ(a.conflicts[1].signal, 22);
  EXPECT_EQ(a.conflicts[1].exit, 18);
  EXPECT_TRUE(a.approachLocked);
  EXPECT_EQ(a.approach, std::vector<int>{100});
  EXPECT_EQ(a.release, 60);
  const TableRow &b = t.rows[1];
  EXPECT_EQ(b.line, 6);
  EXPECT_TRUE(b.approachLocked);
  EXPECT_TRUE(b.approach.empty());
  EXPECT_EQ(b.release, 7.5);
  EXPECT_EQ(b.overlap, std::vector<int>{104});
  ASSERT_EQ(b.overlapPoints.size(), 1u);
  EXPECT_EQ(b.overlapPoints[0].number, 7);
  EXPECT_TRUE(b.overlapPoints[0].reverse);
  ASSERT_EQ(b.flank.size(), 2u);
  EXPECT_TRUE(b.flank[1].reverse);
  EXPECT_EQ(t.rows[2].line, 9);  // the quoted line end counts, the empty row is skipped
  EXPECT_FALSE(t.rows[3].approachLocked);
  EXPECT_FALSE(t.rows[4].approachLocked);
  EXPECT_EQ(t.Find(22, 18), 4);
  EXPECT_EQ(t.Find(22, 14), -1);
}

// Every refusal names the file and the line, and the column where a field is wrong.
TEST(Table, RefusalsNameFileAndLine) {
  const std::string head = "signal,exit,points,tracks,conflicts,approach,release\n";
  const struct {
    std::string text, err;
  } cases[] = {
      {"", "t.csv:1: no header row naming the columns"},
      {"# only a comment\n", "t.csv:1: no header row naming the columns"},
      {"# plan\nsignal,exit,tracks,Routeing\n", "t.csv:2: unknown column 'Routeing'"},
      {"signal,exit,Signal,tracks\n", "t.csv:1: column 'signal' given twice"},
      {"signal,exit,points\n", "t.csv:1: no column 'tracks'"},
      {head + "12,14,3N,102 103,,none\n", "t.csv:2: 6 fields where the header names 7"},
      {head + "12,14,3X,102,,none,\n",
       "t.csv:2: points: expected a switch and its position, as 3N or 5R, found '3X'"},
      {head + "12,14,N,102,,none,\n",
       "t.csv:2: points: expected a switch and its position, as 3N or 5R, found 'N'"},
      {head + "12 13,14,,102,,none,\n",
       "t.csv:2: signal: expected one signal number, found '12 13'"},
      {head + "12,0,,102,,none,\n", "t.csv:2: exit: expected one exit light number, found '0'"},
      {head + "12,14,,,,none,\n", "t.csv:2: tracks: a route has at least one track"},
      {head + "12,14,,102 x,,none,\n",
       "t.csv:2: tracks: expected track numbers, as 102 103, found 'x'"},
      {head + "12,14,,102,16/24,none,\n",
       "t.csv:2: conflicts: expected routes as signal-exit, as 16-24, found '16/24'"},
      {head + "12,14,,102,,far,\n",
       "t.csv:2: approach: expected none, own or the approach tracks beyond the signal's own, "
       "as 100, found 'far'"},
      {head + "12,14,,102,,own,-1\n",
       "t.csv:2: release: expected a time release from 0 to 3600 seconds, found '-1'"},
      {head + "12,14,,102,,own,3601\n",
       "t.csv:2: release: expected a time release from 0 to 3600 seconds, found '3601'"},
      {head + "12,14,,102,,none,60\n",
       "t.csv:2: release: a time release is given but approach is none"},
      {head + "12,14,,102,,none,\n\n12,14,,102,,none,\n",
       "t.csv:4: route 12-14 is given twice (first on line 2)"},
      {head + "12,14,,102,,own,60\n12,20,,201,,own,30\n",
       "t.csv:3: approach and release of signal 12 differ from line 2"},
      {head + "12,14,,102,16-24,none,\n", "t.csv:2: conflicts: no row for route 16-24"},
      {head + "12,14,,102,12-14,none,\n", "t.csv:2: conflicts: route 12-14 names itself"},
      {"signal,exit,tracks,overlap\n12,14,102,104 x\n",
       "t.csv:2: overlap: expected the overlap's tracks and the points it needs, as 104 3N, "
       "found 'x'"},
      {head + "12,14,,\"102,none,\n", "t.csv:2: a quoted field is not closed"},
      {head + "12,14,,\"102\"x,,none,\n", "t.csv:2: text after the closing quote of a field"},
      {head + "12,14,,10\"2,,none,\n", "t.csv:2: a quote inside a field that is not quoted"},
      {head + "12,14,,102,,none,\n12,\xC3(,,102,,none,\n", "t.csv:3: not UTF-8 text"},
  };
  for (const auto &c : cases) {
    Table t;
    std::string err;
    EXPECT_FALSE(explore::ParseTable(c.text, "t.csv", &t, &err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
  Table t;
  std::string err;
  EXPECT_FALSE(explore::ReadTable(Source("tests/explore"), &t, &err));
  EXPECT_EQ(err, Source("tests/explore") + ": is a directory, not a table");
}

// A field that holds a comma, a quote or a line end, or begins with #, is quoted.
TEST(Table, CsvFieldsAreQuotedWhereNeeded) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"102 103", "102 103"},
      {"", ""},
      {"16-24, 22-18", "\"16-24, 22-18\""},
      {"say \"no\"", "\"say \"\"no\"\"\""},
      {"#1", "\"#1\""},
      {"a\nb", "\"a\nb\""},
  };
  for (const auto &c : cases) EXPECT_EQ(explore::CsvField(c.in), c.out) << c.in;
}

}  // namespace
