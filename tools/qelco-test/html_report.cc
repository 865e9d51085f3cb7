#include "tools/qelco-test/html_report.h"

#include "tools/qelco-test/junit.h"
#include "tools/qelco-test/timeline.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Text for HTML, as for XML: markup escaped, bytes that are not UTF-8 replaced.
std::string Html(const std::string &text) { return XmlText(text); }

// Splits at newlines without keeping them. A final newline adds no empty last line, but blank
// lines inside are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// Strips one "file:line: " from the front of `s`; false when it does not start so.
bool StripWhere(std::string *s) {
  // Each colon is tried until one has digits and then ": " after it, so a colon inside the path
  // does no harm: in "C:/a.qel:2: X" the first is passed over and the second matches, leaving "X".
  for (size_t colon = s->find(':'); colon != std::string::npos; colon = s->find(':', colon + 1)) {
    size_t digits = colon + 1;
    while (digits < s->size() && isdigit((unsigned char)(*s)[digits])) digits++;
    if (digits > colon + 1 && s->compare(digits, 2, ": ") == 0) {
      s->erase(0, digits + 2);
      return true;
    }
  }
  return false;
}

const char kStyle[] = R"(
body { font: 15px/1.45 sans-serif; margin: 24px; color: #1b1f24; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; }
h3 { font-size: 15px; margin: 16px 0 6px; }
.counts { margin: 0 0 16px; color: #444; }
table { border-collapse: collapse; margin: 4px 0 12px; }
th, td { text-align: left; padding: 3px 12px 3px 0; vertical-align: top; }
th { font-weight: 600; border-bottom: 1px solid #ccc; }
.verdict { font-weight: 700; padding: 1px 8px; border-radius: 3px; color: #fff; }
.pass .verdict { background: #1f7a36; }
.fail .verdict { background: #b3261e; }
pre { font: 13px/1.4 monospace; background: #f6f8fa; border: 1px solid #d8dee4; padding: 8px;
      overflow-x: auto; margin: 4px 0 12px; }
.line { display: block; white-space: pre; }
.line .no { display: inline-block; width: 4em; color: #888; user-select: none; }
.failing { background: #ffd7d5; font-weight: 700; }
.failing .no::after { content: " \25B6"; color: #b3261e; }
.add { background: #dafbe1; display: block; }
.del { background: #ffebe9; display: block; }
.hunk { color: #6639ba; display: block; }
.where { font-family: monospace; font-weight: 600; }
.said { margin-left: 2em; }
a { color: #0b5cad; }
.timeline { position: relative; display: flex; gap: 16px; align-items: flex-start; }
.timeline > input { position: absolute; opacity: 0; width: 1px; height: 1px; margin: 0; }
.timeline .lines { font: 13px/1.4 monospace; list-style: none; padding: 2px; margin: 0;
                   max-height: 480px; overflow-y: auto; flex: 0 0 auto; }
.timeline label { display: block; padding: 1px 6px; cursor: pointer; white-space: pre; }
.timeline > input:focus-visible ~ .lines { outline: 2px solid #0b5cad; }
.frames { flex: 1 1 auto; min-width: 0; }
.frames > .frame { display: none; }
.frame svg { display: block; max-width: 100%; height: auto; background: #fbfbfb;
             border: 1px solid #ddd; }
.changed { font-family: monospace; }
.frame .sec { stroke-linecap: butt; }
.frame .sec.clear { stroke: #8c959f; stroke-width: 4; }
.frame .sec.routed { stroke: #1f7a36; stroke-width: 6; }
.frame .sec.occupied { stroke: #b3261e; stroke-width: 8; stroke-dasharray: 12 4; }
.frame .link { stroke: #8a8f96; stroke-width: 2; }
.frame .leg.lying { stroke: #1b1f24; stroke-width: 3; }
.frame .sw circle { fill: #fff; stroke: #57606a; stroke-width: 1.5; }
.frame .switch.reverse circle { fill: #d0d7de; }
.frame .switch.moving circle { fill: #f2cc60; stroke-dasharray: 2 2; }
.frame .switch.locked circle { stroke: #1f7a36; stroke-width: 3; }
.frame .sw text { font-size: 9px; text-anchor: middle; dominant-baseline: central; }
.frame .sw .key, .frame .sig .ring, .frame .sig .pip, .frame .sig .trainstop { display: none; }
.frame .sig .post { stroke: #555; stroke-width: 1.5; }
.frame .signal.stop .lamp { fill: #b3261e; }
.frame .signal.proceed .lamp { fill: #1f7a36; }
.frame .signal.callon .lamp { fill: #f2cc60; stroke: #8a6d00; }
.frame .exit .button { fill: #fff; stroke: #57606a; }
.frame .exitlight.lit .button { fill: #f2cc60; stroke: #8a6d00; }
.frame .sig text, .frame .exit text { font-size: 10px; dominant-baseline: central; fill: #1b1f24; }
.frame .sig text.before, .frame .exit text.before { text-anchor: end; }
.frame .sig text.after, .frame .exit text.after { text-anchor: start; }
.frame .sec-label { font-size: 10px; text-anchor: middle; dominant-baseline: central; fill: #333; }
.frame .hit { fill: none; stroke: none; }
)";

// The verdict row and the failure section both build their id here from the same index, which
// keeps the link between them working.
std::string Anchor(size_t i) { return "s" + std::to_string(i); }

// The transcript, numbered, with the echo of each failing line marked (the failing lines in
// the order the report has them, each found after the one before).
std::string MarkedTranscript(const std::string &transcript,
                             const std::vector<ReportBlock> &blocks) {
  std::vector<std::string> lines = Lines(transcript), failing;
  for (const ReportBlock &b : blocks) {
    std::string text = FailingLineText(b.head);
    // The transcript is searched for the line as echoed, "> " and then its text. Heads that name
    // no line give an empty text and mark nothing.
    if (!text.empty()) failing.push_back("> " + text);
  }
  std::vector<bool> marked(lines.size(), false);
  size_t from = 0;
  for (const std::string &f : failing)
    for (size_t i = from; i < lines.size(); i++)
      if (lines[i] == f) {
        marked[i] = true;
        // The next search starts after this match, so two failures with the same text mark two
        // successive echoes and not the first one twice. A text that is not found leaves the start
        // where it was.
        from = i + 1;
        break;
      }
  std::string out = "<pre class=\"transcript\">";
  for (size_t i = 0; i < lines.size(); i++)
    out += std::string("<span class=\"line") + (marked[i] ? " failing" : "") +
           "\"><span class=\"no\">" + std::to_string(i + 1) + "</span>" + Html(lines[i]) +
           "</span>";
  return out + "</pre>\n";
}

// Colours a unified diff line by line; context lines and the two file headers stay plain.
std::string Diff(const std::string &body) {
  std::string out = "<pre class=\"diff\">";
  for (const std::string &line : Lines(body)) {
    // The order of the tests matters: "---" and "+++" must be recognised as headers before the
    // single '-' and '+' are taken for removed and added lines.
    const char *cls = line.compare(0, 2, "@@") == 0                                      ? "hunk"
                      : line.compare(0, 3, "---") == 0 || line.compare(0, 3, "+++") == 0 ? ""
                      : !line.empty() && line[0] == '+'                                  ? "add"
                      : !line.empty() && line[0] == '-'                                  ? "del"
                                                                                         : "";
    // A classed span is a block and breaks the line by itself, so a newline after it would show as
    // an extra blank line. Plain lines need theirs.
    out += *cls ? std::string("<span class=\"") + cls + "\">" + Html(line) + "</span>"
                : Html(line) + "\n";
  }
  return out + "</pre>\n";
}

std::string Seconds(double s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

}  // namespace

// Two spaces open a block and four continue it. For example "  a.qel:2: VERIFY 12HR" becomes a
// head, and the "    ..." lines after it become its body, each ending in a newline. Lines with a
// smaller indent are dropped.
std::vector<ReportBlock> ReportBlocks(const std::string &details) {
  std::vector<ReportBlock> blocks;
  for (const std::string &line : Lines(details)) {
    // Tested first, since a line with four spaces also begins with two. Before there is a block to
    // add to, such a line opens one and keeps its two extra spaces.
    if (line.compare(0, 4, "    ") == 0 && !blocks.empty()) {
      blocks.back().body += line.substr(4) + "\n";
    } else if (line.compare(0, 2, "  ") == 0) {
      ReportBlock b;
      b.head = line.substr(2);
      // The prefix is 28 characters long; RelayDifferences uses the same length to cut the golden
      // file's name out of the head.
      b.diff = b.head.compare(0, 28, "the transcript differs from ") == 0;
      blocks.push_back(b);
    }
  }
  return blocks;
}

// The first strip decides whether the head names a line at all; the loop then removes the rest of
// the chain, however many files were nested.
std::string FailingLineText(const std::string &head) {
  std::string s = head;
  if (!StripWhere(&s)) return "";
  while (StripWhere(&s)) {
  }
  return s;
}

std::vector<RelayDifference> RelayDifferences(const std::vector<ReportBlock> &blocks) {
  std::vector<RelayDifference> found;
  const std::string kTerm = "Script Logic check failure: term ";
  for (const ReportBlock &b : blocks) {
    std::string where = b.head.substr(0, b.head.size() - FailingLineText(b.head).size());
    while (!where.empty() && where.back() == ' ') where.pop_back();
    if (!where.empty() && where.back() == ':') where.pop_back();
    if (b.diff) {
      // "-Relay 12HR is PICKED" then "+Relay 12HR is DROPPED": the golden wanted the first.
      std::vector<std::string> lines = Lines(b.body);
      for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].compare(0, 7, "-Relay ") != 0) continue;
        std::string relay = lines[i].substr(7, lines[i].find(" is ") - 7);
        for (size_t j = i + 1; j < lines.size(); j++)
          if (lines[j].compare(0, 8 + relay.size(), "+Relay " + relay + " ") == 0) {
            found.push_back({relay, lines[i].substr(lines[i].rfind(' ') + 1),
                             lines[j].substr(lines[j].rfind(' ') + 1),
                             b.head.substr(28, b.head.size() - 29)});
            break;
          }
      }
      continue;
    }
    for (const std::string &line : Lines(b.body)) {
      // VERIFY's "Script Logic check failure: term X FALSE.", and WAIT ... UNTIL's "Waited N
      // ms: term X still FALSE." when its bound passed.
      std::string term;
      size_t waited = line.find(" ms: term "), still = line.rfind(" still FALSE.");
      if (line.compare(0, kTerm.size(), kTerm) == 0 && line.size() > kTerm.size() + 7)
        term = line.substr(kTerm.size(), line.rfind(" FALSE.") - kTerm.size());
      else if (line.compare(0, 7, "Waited ") == 0 && waited != std::string::npos &&
               still != std::string::npos && still > waited + 10)
        term = line.substr(waited + 10, still - waited - 10);
      if (term.empty()) continue;
      bool negated = !term.empty() && term[0] == '!';
      found.push_back({negated ? term.substr(1) : term, negated ? "DROPPED" : "PICKED",
                       negated ? "PICKED" : "DROPPED", where});
    }
  }
  return found;
}

std::string HtmlReport(const std::vector<Scenario> &scenarios,
                       const std::vector<Verdict> &verdicts) {
  size_t failed = 0;
  double total = 0;
  for (const Verdict &v : verdicts) {
    failed += !v.passed;
    total += v.seconds;
  }
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>qelco-test: " +
      std::to_string(verdicts.size() - failed) + " passed, " + std::to_string(failed) +
      " failed</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>qelco-test report</h1>\n";
  out += "<p class=\"counts\" id=\"counts\">" + std::to_string(verdicts.size() - failed) +
         " passed, " + std::to_string(failed) + " failed, " + Seconds(total) + " in all</p>\n";
  out += "<table id=\"verdicts\">\n<tr><th>verdict</th><th>scenario</th><th>time</th></tr>\n";
  for (size_t i = 0; i < verdicts.size(); i++) {
    const Verdict &v = verdicts[i];
    std::string name = Html(scenarios[i].name);
    out += std::string("<tr class=\"") + (v.passed ? "pass" : "fail") +
           "\"><td><span class=\"verdict\">" + (v.passed ? "PASS" : "FAIL") + "</span></td><td>" +
           (v.passed ? name : "<a href=\"#" + Anchor(i) + "\">" + name + "</a>") + "</td><td>" +
           Seconds(v.seconds) + "</td></tr>\n";
  }
  out += "</table>\n";
  for (size_t i = 0; i < verdicts.size(); i++) {
    const Verdict &v = verdicts[i];
    if (v.passed) continue;
    std::vector<ReportBlock> blocks = ReportBlocks(v.details);
    out += "<section class=\"failure\" id=\"" + Anchor(i) + "\">\n<h2>FAIL " +
           Html(scenarios[i].name) + "</h2>\n<h3>What failed</h3>\n";
    for (const ReportBlock &b : blocks) {
      if (b.diff) continue;
      out += "<div class=\"block\"><div class=\"where\">" + Html(b.head) + "</div>";
      if (!b.body.empty()) out += "<pre class=\"said\">" + Html(b.body) + "</pre>";
      out += "</div>\n";
    }
    std::vector<RelayDifference> relays = RelayDifferences(blocks);
    if (!relays.empty()) {
      out +=
          "<h3>Relays that differed</h3>\n<table class=\"relays\">\n<tr><th>relay</th>"
          "<th>expected</th><th>actual</th><th>where</th></tr>\n";
      for (const RelayDifference &r : relays)
        out += "<tr><td>" + Html(r.relay) + "</td><td>" + Html(r.expected) + "</td><td>" +
               Html(r.actual) + "</td><td class=\"where\">" + Html(r.where) + "</td></tr>\n";
      out += "</table>\n";
    }
    out += TimelineHtml(v.timeline, i);
    for (const ReportBlock &b : blocks)
      if (b.diff) out += "<h3>" + Html(b.head) + "</h3>\n" + Diff(b.body);
    out += "<h3>Transcript</h3>\n" + MarkedTranscript(v.transcript, blocks) + "</section>\n";
  }
  // The timelines are drawn by the live view's drawing module, only where there is one.
  for (const Verdict &v : verdicts)
    if (!v.passed && !v.timeline.empty()) {
      out += TimelineScript();
      break;
    }
  return out + "</body>\n</html>\n";
}

bool WriteHtmlReport(const std::string &path, const std::vector<Scenario> &scenarios,
                     const std::vector<Verdict> &verdicts, std::string *err) {
  std::string html = HtmlReport(scenarios, verdicts);
  FILE *f = fopen(path.c_str(), "w");
  bool ok = f && fwrite(html.data(), 1, html.size(), f) == html.size();
  // Buffered output may reach the disk only on closing, so a full disk can show up here even when
  // fwrite succeeded. The file is closed after a failed write too.
  if (f && fclose(f) != 0) ok = false;
  if (!ok) *err = "cannot write " + path + ": " + strerror(errno);
  return ok;
}
