// A control table: the signalling designer's reference for an interlocking, one row per route,
// kept as a CSV file (a header row naming the columns, quoted fields allowed, UTF-8, lines
// beginning with # are comments). Read here into numbers only: what each row names is matched
// with a layout elsewhere.
#ifndef TOOLS_EXPLORE_TABLE_H
#define TOOLS_EXPLORE_TABLE_H

#include <string>
#include <utility>
#include <vector>

namespace explore {

struct TablePoint {
  int number = 0;
  bool reverse = false;
};

struct TableRoute {
  int signal = 0;
  int exit = 0;
};

struct TableRow {
  int line = 0;  // where the row starts in the file
  TableRoute route;
  std::vector<TablePoint> points;
  std::vector<int> tracks;  // in route order
  std::vector<TableRoute> conflicts;
  bool approachLocked = false;
  std::vector<int> approach;              // the approach sections beyond the signal's own
  double release = 0;                     // seconds, when approach locked
  std::vector<int> overlap;               // the overlap beyond the exit: its sections ...
  std::vector<TablePoint> overlapPoints;  // ... and the points it needs, when the row names them
  std::vector<TablePoint> flank;
};

struct Table {
  std::string path;  // as named on the command line
  std::vector<TableRow> rows;
  // The row of a route, or -1.
  int Find(int signal, int exit) const;
};

// The time release taken when an approach locked row leaves its release empty, as a layout's
// approach line without release does.
const double kTableDefaultRelease = 120;

// Parses the text of a table file. False with "file:line: what" in *err. Besides the form of
// each field it refuses a route given twice, a conflict naming a route no row has, and rows of
// one signal that disagree on its approach locking.
bool ParseTable(const std::string &text, const std::string &path, Table *table, std::string *err);

// Reads and parses a table file.
bool ReadTable(const std::string &path, Table *table, std::string *err);

// One CSV field as written: quoted when it holds a comma, a quote, a line end or a leading #.
std::string CsvField(const std::string &text);

}  // namespace explore

#endif  // TOOLS_EXPLORE_TABLE_H
