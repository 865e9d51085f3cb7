// The report as one self-contained page (no script, no font, nothing fetched): the counts,
// a row per scenario, and for each failure its file:line chains with what they said, the
// relays that were not as expected, the golden diff, and the transcript with each failing
// line marked.
#ifndef TOOLS_QELCO_TEST_HTML_REPORT_H
#define TOOLS_QELCO_TEST_HTML_REPORT_H

#include "tools/qelco-test/discover.h"
#include "tools/qelco-test/scheduler.h"

#include <string>
#include <vector>

// A relay that a VERIFY term or the golden transcript wanted otherwise.
struct RelayDifference {
  std::string relay;
  std::string expected, actual;  // "PICKED" or "DROPPED"
  std::string where;             // the file:line chain, or the golden file
};

// One block of a scenario's report: its first line (a failing line's file:line chain and
// text, or what went wrong as a whole) and the lines under it, indents removed.
struct ReportBlock {
  std::string head;
  std::string body;
  bool diff = false;  // the body is a unified diff of the golden transcript
};

std::vector<ReportBlock> ReportBlocks(const std::string &details);
std::vector<RelayDifference> RelayDifferences(const std::vector<ReportBlock> &blocks);
// The text of a failing line from its head ("a.qel:2: b.qel:3: VERIFY 12HR" gives
// "VERIFY 12HR"); empty for a head that names no line.
std::string FailingLineText(const std::string &head);

std::string HtmlReport(const std::vector<Scenario> &scenarios,
                       const std::vector<Verdict> &verdicts);

// False, with the reason in *err, when the file cannot be written.
bool WriteHtmlReport(const std::string &path, const std::vector<Scenario> &scenarios,
                     const std::vector<Verdict> &verdicts, std::string *err);

#endif  // TOOLS_QELCO_TEST_HTML_REPORT_H
