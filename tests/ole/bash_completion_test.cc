// The bash completion the build writes from the verb chain completes as the shell does: the
// same verbs and short forms, the same keywords at each word position, the same files. Each
// command line is run through the file in bash, as bash runs it, and through the shell's
// completion with no simulator (no element names).
#include "ole/front/completion.h"
#include "ole/front/dispatch.h"
#include "tests/ole/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sources FILE, then for each line of standard input (the words after qelco, split by |, the
// last being completed) prints the candidates, space-separated, on one line.
const char kDriver[] =
    "source \"$1\" || exit 9\n"
    "while IFS= read -r line; do\n"
    "  IFS='|' read -r -a words <<<\"$line\"\n"
    "  [[ -z $line || $line == *'|' ]] && words+=('')\n"
    "  COMP_WORDS=(qelco \"${words[@]}\")\n"
    "  COMP_CWORD=${#words[@]}\n"
    "  COMPREPLY=()\n"
    "  _qelco qelco \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
    "  printf '%s ' \"${COMPREPLY[@]}\"\n"
    "  echo\n"
    "done\n";

std::vector<std::string> Split(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, by);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// What bash offers for each case: the words after qelco, joined by |.
std::vector<std::set<std::string>> RunInBash(const TempHome &home,
                                             const std::vector<std::string> &cases) {
  std::string lines;
  for (const std::string &c : cases) lines += c + "\n";
  std::string driver = home.Write("driver.sh", kDriver);
  std::string input = home.Write("cases", lines);
  std::string command = "bash --norc --noprofile " + driver +
                        " " QELCO_COMPLETIONS_DIR "/qelco.bash < " + input + " 2>&1";
  std::vector<std::set<std::string>> offered;
  FILE *out = popen(command.c_str(), "r");
  if (!out) return offered;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  pclose(out);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = Split(line, ' ');
    offered.emplace_back(words.begin(), words.end());
  }
  return offered;
}

// The shell's candidates for the same words, as bash spells them: a folder without its '/',
// and after NAME= only the value (bash splits the word at the '=').
std::set<std::string> InShell(const std::vector<std::string> &words) {
  std::string line, typed = words.back();
  for (size_t i = 0; i < words.size(); i++) {
    bool joined = i > 0 && (words[i] == "=" || words[i - 1] == "=");
    line += (i == 0 || joined ? "" : " ") + words[i];
  }
  // "PANEL = m" is typed as "PANEL=m".
  if (words.size() >= 2 && (words[words.size() - 2] == "=" || typed == "=")) typed = "=";
  Completion completion = Complete(line, [](const char *) { return std::vector<std::string>(); });
  std::set<std::string> offered;
  for (std::string match : completion.matches) {
    if (typed == "=") match = match.substr(match.rfind('=') + 1);
    if (!match.empty() && match.back() == '/') match.pop_back();
    offered.insert(match);
  }
  return offered;
}

bool IsPath(const VerbRow &row, int position) {
  for (const ArgumentSlot &slot : row.arguments)
    if (slot.position && slot.kind == kPath &&
        (slot.later ? position >= slot.position : position == slot.position))
      return true;
  return false;
}

std::string Shown(const std::set<std::string> &words) {
  std::string text;
  for (const std::string &w : words) text += w + " ";
  return text;
}

// Every verb and short form of the chain, and nothing else, at the first word; the shell's
// full names among them.
TEST(BashCompletion, OffersTheVerbsOfTheChain) {
  TempHome home;
  std::vector<std::set<std::string>> offered = RunInBash(home, {"", "s", "say", "leave"});
  ASSERT_EQ(offered.size(), 4u);
  std::set<std::string> names;
  for (int i = 0; i < kVerbChainSize; i++)
    for (const char *const *n = kVerbChain[i].names; *n; n++) names.insert(*n);
  EXPECT_EQ(offered[0], names);
  for (const std::string &verb : InShell({"s"})) {
    if (verb == "say") continue;
    EXPECT_EQ(offered[1].count(verb), 1u) << verb;
  }
  // The words the line loops read are not commands of the command line.
  EXPECT_EQ(offered[2], std::set<std::string>());
  EXPECT_EQ(offered[3], std::set<std::string>());
}

// Every name of every verb at every word position up to one past its last slot, with nothing
// typed and with each keyword's first letter typed, offers what the shell offers there; and
// the lines where a keyword or a NAME= changes what follows.
TEST(BashCompletion, CompletesEachPositionAsTheShell) {
  TempHome home;
  ASSERT_EQ(mkdir((home.path() + "/sub").c_str(), 0700), 0);
  for (const char *name : {"a.qel", "b.LAY", "notes.txt"}) home.Write(name, "\n");
  const std::string dir = home.path() + "/";

  std::vector<std::vector<std::string>> cases;
  for (int i = 0; i < kVerbChainSize; i++) {
    const VerbRow &row = kVerbChain[i];
    int last = 0;
    std::vector<std::string> typed = {""};
    for (const ArgumentSlot &slot : row.arguments) {
      if (slot.position == 0) break;
      last = std::max(last, slot.position);
      for (const char *const *k = slot.keywords; *k; k++) typed.push_back(std::string(1, **k));
    }
    for (const char *const *name = row.names; *name; name++)
      for (int position = 1; position <= last + 1; position++)
        for (const std::string &t : typed) {
          std::vector<std::string> words = {*name};
          words.resize(position, "12");
          // File names from a folder of known files.
          words.push_back(IsPath(row, position) ? dir + t : t);
          cases.push_back(words);
        }
  }
  const std::vector<std::vector<std::string>> lines = {
      {"switch", "nall", ""},
      {"SW", "NALL", "x", ""},
      {"train", "101", "ID", "=", "7", "c"},
      {"train", "101", "PANEL", "=", ""},
      {"train", "101", "PANEL", "="},
      {"train", "101", "controlmode", "=", "m"},
      {"train", "101", "SPEED", "=", ""},
      {"file", dir},
      {"load", dir + "s"},
      {"l", dir + "n"},
      {"file", dir + "z"},
  };
  cases.insert(cases.end(), lines.begin(), lines.end());

  std::vector<std::string> joined;
  for (const std::vector<std::string> &words : cases) {
    std::string line;
    for (size_t i = 0; i < words.size(); i++) line += (i ? "|" : "") + words[i];
    joined.push_back(line);
  }
  std::vector<std::set<std::string>> offered = RunInBash(home, joined);
  ASSERT_EQ(offered.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(Shown(offered[i]), Shown(InShell(cases[i]))) << "qelco " << joined[i];
}

}  // namespace
