#include "tools/explore/table.h"

#include "platform/portable/numbers.h"
#include "sim/layout/loader.h"

#include <map>

namespace explore {

int Table::Find(int signal, int exit) const {
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].route.signal == signal && rows[i].route.exit == exit) return (int)i;
  return -1;
}

namespace {

const int kMaxNumber = 999999999;  // as a layout's numbers
const double kMaxRelease = 3600;   // as a layout's time release
const size_t kMaxTableBytes = 16 * 1024 * 1024;

enum Column { kSignal, kExit, kPoints, kTracks, kConflicts, kApproach, kRelease, kOverlap, kFlank };

struct ColumnName {
  const char *name;
  Column column;
  bool required;
};

const ColumnName kColumns[] = {
    {"signal", kSignal, true},        {"exit", kExit, true},
    {"points", kPoints, false},       {"tracks", kTracks, true},
    {"conflicts", kConflicts, false}, {"approach", kApproach, false},
    {"release", kRelease, false},     {"overlap", kOverlap, false},
    {"flank", kFlank, false},
};

struct Record {
  int line;
  std::vector<std::string> fields;
};

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The line of the first byte that is not well-formed UTF-8, or 0.
int BadUtf8Line(const std::string &text) {
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    if (c == '\n') line++;
    int more = c < 0x80             ? 0
               : (c & 0xE0) == 0xC0 ? 1
               : (c & 0xF0) == 0xE0 ? 2
               : (c & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4) return line;
    if (more > 0 && i + (size_t)more >= text.size()) return line;
    for (int k = 1; k <= more; k++)
      if (((unsigned char)text[i + k] & 0xC0) != 0x80) return line;
    i += (size_t)more + 1;
  }
  return 0;
}

// Splits the text into records (RFC 4180): fields separated by commas, a field in double
// quotes may hold commas, line ends and doubled quotes. Blank lines and lines beginning with
// # between records are skipped.
bool Records(const std::string &text, const std::string &path, std::vector<Record> *out,
             std::string *err) {
  size_t i = 0, n = text.size();
  int line = 1;
  auto fail = [&](int at, const std::string &what) {
    *err = path + ":" + std::to_string(at) + ": " + what;
    return false;
  };
  while (i < n) {
    if (text[i] == '#' || text[i] == '\n' ||
        (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
      while (i < n && text[i] != '\n') i++;
      i++;
      line++;
      continue;
    }
    Record r{line, {}};
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        int opened = line;
        i++;
        for (;;) {
          if (i >= n) return fail(opened, "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            i++;
            break;
          }
          if (text[i] == '\n') line++;
          field += text[i++];
        }
        if (i < n && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') i++;
        if (i < n && text[i] != ',' && text[i] != '\n')
          return fail(line, "text after the closing quote of a field");
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"') return fail(line, "a quote inside a field that is not quoted");
          if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
            i++;
            continue;
          }
          field += text[i++];
        }
      }
      r.fields.push_back(field);
      if (i < n && text[i] == ',') {
        i++;
        continue;
      }
      break;  // the record's line end, or the end of the text
    }
    if (i < n) {
      i++;
      line++;
    }
    out->push_back(r);
  }
  return true;
}

std::vector<std::string> Words(const std::string &field) {
  std::vector<std::string> words;
  std::string w;
  for (char c : field + " ") {
    if (c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return words;
}

bool Number(const std::string &w, int *value) {
  if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos)
    return false;
  return ReadInteger(w, 1, kMaxNumber, value);
}

bool Point(const std::string &w, TablePoint *p) {
  if (w.size() < 2) return false;
  char pos = w.back();
  if (pos != 'N' && pos != 'n' && pos != 'R' && pos != 'r') return false;
  p->reverse = pos == 'R' || pos == 'r';
  return Number(w.substr(0, w.size() - 1), &p->number);
}

bool RouteName(const std::string &w, TableRoute *r) {
  size_t dash = w.find('-');
  return dash != std::string::npos && Number(w.substr(0, dash), &r->signal) &&
         Number(w.substr(dash + 1), &r->exit);
}

std::string Name(const TableRoute &r) {
  return std::to_string(r.signal) + "-" + std::to_string(r.exit);
}

// Reads one field into the row; false with what is wrong in *what.
bool ReadField(Column c, const std::string &text, TableRow *row, std::string *what) {
  std::vector<std::string> words = Words(text);
  auto bad = [&](const std::string &expected, const std::string &found) {
    *what = expected + ", found '" + found + "'";
    return false;
  };
  auto numbers = [&](std::vector<int> *to, const char *expected) {
    for (const std::string &w : words) {
      int v = 0;
      if (!Number(w, &v)) return bad(expected, w);
      to->push_back(v);
    }
    return true;
  };
  auto points = [&](std::vector<TablePoint> *to) {
    for (const std::string &w : words) {
      TablePoint p;
      if (!Point(w, &p)) return bad("expected a switch and its position, as 3N or 5R", w);
      to->push_back(p);
    }
    return true;
  };
  switch (c) {
    case kSignal:
    case kExit: {
      int *to = c == kSignal ? &row->route.signal : &row->route.exit;
      const char *expected =
          c == kSignal ? "expected one signal number" : "expected one exit light number";
      if (words.size() != 1) return bad(expected, Trim(text));
      return Number(words[0], to) || bad(expected, words[0]);
    }
    case kPoints:
      return points(&row->points);
    case kTracks:
      if (words.empty()) {
        *what = "a route has at least one track";
        return false;
      }
      return numbers(&row->tracks, "expected track numbers, as 102 103");
    case kConflicts:
      for (const std::string &w : words) {
        TableRoute r;
        if (!RouteName(w, &r)) return bad("expected routes as signal-exit, as 16-24", w);
        row->conflicts.push_back(r);
      }
      return true;
    case kApproach:
      if (words.empty() || (words.size() == 1 && Lower(words[0]) == "none")) return true;
      row->approachLocked = true;
      if (words.size() == 1 && Lower(words[0]) == "own") return true;
      return numbers(&row->approach,
                     "expected none, own or the approach tracks beyond the "
                     "signal's own, as 100");
    case kRelease: {
      std::string t = Trim(text);
      if (t.empty()) return true;
      double v = -1;
      if (t.find_first_not_of("0123456789.") != std::string::npos || !ReadFiniteDouble(t, &v) ||
          v < 0 || v > kMaxRelease)
        return bad("expected a time release from 0 to 3600 seconds", t);
      row->release = v;
      return true;
    }
    case kOverlap:
      for (const std::string &w : words) {
        TablePoint p;
        int v = 0;
        if (Point(w, &p))
          row->overlapPoints.push_back(p);
        else if (Number(w, &v))
          row->overlap.push_back(v);
        else
          return bad("expected the overlap's tracks and the points it needs, as 104 3N", w);
      }
      return true;
    case kFlank:
      return points(&row->flank);
  }
  return true;
}

}  // namespace

bool ParseTable(const std::string &text, const std::string &path, Table *table, std::string *err) {
  table->path = path;
  table->rows.clear();
  std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  if (int line = BadUtf8Line(body)) {
    *err = path + ":" + std::to_string(line) + ": not UTF-8 text";
    return false;
  }
  std::vector<Record> records;
  if (!Records(body, path, &records, err)) return false;
  auto fail = [&](int line, const std::string &what) {
    *err = path + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  if (records.empty()) return fail(1, "no header row naming the columns");
  const Record &header = records[0];
  std::vector<Column> columns;
  std::vector<bool> given(sizeof kColumns / sizeof kColumns[0], false);
  for (const std::string &f : header.fields) {
    std::string name = Lower(Trim(f));
    const ColumnName *known = nullptr;
    for (const ColumnName &c : kColumns)
      if (name == c.name) known = &c;
    if (!known) return fail(header.line, "unknown column '" + Trim(f) + "'");
    if (given[known->column]) return fail(header.line, "column '" + name + "' given twice");
    given[known->column] = true;
    columns.push_back(known->column);
  }
  for (const ColumnName &c : kColumns)
    if (c.required && !given[c.column])
      return fail(header.line, std::string("no column '") + c.name + "'");

  std::map<int, int> signalRow;  // signal -> the first row of it
  for (size_t i = 1; i < records.size(); i++) {
    const Record &rec = records[i];
    bool blank = true;
    for (const std::string &f : rec.fields) blank = blank && Trim(f).empty();
    if (blank) continue;  // a spreadsheet's empty row
    if (rec.fields.size() != columns.size())
      return fail(rec.line, std::to_string(rec.fields.size()) + " fields where the header names " +
                                std::to_string(columns.size()));
    TableRow row;
    row.line = rec.line;
    bool releaseGiven = false;
    for (size_t c = 0; c < columns.size(); c++) {
      std::string what;
      if (!ReadField(columns[c], rec.fields[c], &row, &what))
        return fail(rec.line, std::string(kColumns[columns[c]].name) + ": " + what);
      if (columns[c] == kRelease) releaseGiven = !Trim(rec.fields[c]).empty();
    }
    if (releaseGiven && !row.approachLocked)
      return fail(rec.line, "release: a time release is given but approach is none");
    if (row.approachLocked && !releaseGiven) row.release = kTableDefaultRelease;
    int first = table->Find(row.route.signal, row.route.exit);
    if (first >= 0)
      return fail(rec.line, "route " + Name(row.route) + " is given twice (first on line " +
                                std::to_string(table->rows[first].line) + ")");
    auto s = signalRow.find(row.route.signal);
    if (s != signalRow.end()) {
      const TableRow &o = table->rows[s->second];
      if (o.approachLocked != row.approachLocked || o.approach != row.approach ||
          o.release != row.release)
        return fail(rec.line, "approach and release of signal " + std::to_string(row.route.signal) +
                                  " differ from line " + std::to_string(o.line));
    } else {
      signalRow[row.route.signal] = (int)table->rows.size();
    }
    table->rows.push_back(row);
  }
  for (const TableRow &row : table->rows)
    for (const TableRoute &c : row.conflicts) {
      if (c.signal == row.route.signal && c.exit == row.route.exit)
        return fail(row.line, "conflicts: route " + Name(c) + " names itself");
      if (table->Find(c.signal, c.exit) < 0)
        return fail(row.line, "conflicts: no row for route " + Name(c));
    }
  return true;
}

bool ReadTable(const std::string &path, Table *table, std::string *err) {
  std::string text;
  return sim::ReadTextFile(path, kMaxTableBytes, "table", &text, err) &&
         ParseTable(text, path, table, err);
}

std::string CsvField(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || text[0] != '#'))
    return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace explore
