// The JUnit XML report, as GitLab, Jenkins and GitHub's test reporters read it: one testsuite,
// one testcase per scenario, a failure element holding the report's lines for it.
#ifndef TOOLS_QELCO_TEST_JUNIT_H
#define TOOLS_QELCO_TEST_JUNIT_H

#include "tools/qelco-test/discover.h"
#include "tools/qelco-test/scheduler.h"

#include <string>
#include <vector>

// Text made fit for XML character data: markup characters escaped, bytes that are not UTF-8
// and control characters XML does not allow replaced by U+FFFD.
std::string XmlText(const std::string &text);

// The same for an attribute value, where a parser would turn a raw line end or tab into a
// space: those are written as character references (`&#10;`, `&#9;`).
std::string XmlAttribute(const std::string &text);

// False, with the reason in *err, when the file cannot be written.
bool WriteJUnit(const std::string &path, const std::vector<Scenario> &scenarios,
                const std::vector<Verdict> &verdicts, std::string *err);

#endif  // TOOLS_QELCO_TEST_JUNIT_H
