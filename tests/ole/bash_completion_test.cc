// The bash completion file agrees with the verb chain: the same verbs and short forms, and
// the same keywords at each word position.
#include "ole/front/dispatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string BashFile() {
  std::ifstream in(QELCO_SOURCE_DIR "/completions/qelco.bash");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(BashCompletion, OffersTheVerbsOfTheChain) {
  std::string bash = BashFile();
  const std::string head = "_qelco_verbs=\"";
  size_t at = bash.find(head);
  ASSERT_NE(at, std::string::npos);
  at += head.size();
  std::vector<std::string> listed = Words(bash.substr(at, bash.find('"', at) - at));
  std::set<std::string> offered(listed.begin(), listed.end());
  EXPECT_EQ(offered.size(), listed.size()) << "a verb listed twice";
  std::set<std::string> names;
  for (int i = 0; i < kVerbChainSize; i++)
    for (const char *const *n = kVerbChain[i].names; *n; n++) names.insert(*n);
  EXPECT_EQ(offered, names);
}

// Each "verb,position) _qelco_match "$cur" WORDS ;;" arm against the slot of that verb.
TEST(BashCompletion, KeywordsAreTheChainsKeywords) {
  std::string bash = BashFile();
  std::map<std::string, std::set<std::string>> arms;  // "name,position" -> keywords
  std::istringstream lines(bash);
  const std::string match = "_qelco_match \"$cur\" ";
  for (std::string line; std::getline(lines, line);) {
    size_t paren = line.find(") ");
    size_t call = line.find(match);
    size_t first = line.find_first_not_of(' ');
    if (paren == std::string::npos || call == std::string::npos || first >= paren) continue;
    std::string labels = line.substr(first, paren - first);
    if (labels.find(',') == std::string::npos || labels.find('*') != std::string::npos) continue;
    call += match.size();
    std::vector<std::string> keywords = Words(line.substr(call, line.find(" ;;", call) - call));
    for (const std::string &label : Words(labels))
      if (label != "|") arms[label].insert(keywords.begin(), keywords.end());
  }
  ASSERT_FALSE(arms.empty());
  std::map<std::string, std::set<std::string>> table;
  for (int i = 0; i < kVerbChainSize; i++) {
    for (const ArgumentSlot &slot : kVerbChain[i].arguments) {
      if (slot.position == 0) break;
      // What follows the start track of TRAIN has its own function in the file.
      if (slot.later || !slot.keywords[0]) continue;
      for (const char *const *n = kVerbChain[i].names; *n; n++)
        for (const char *const *k = slot.keywords; *k; k++)
          table[std::string(*n) + "," + std::to_string(slot.position)].insert(*k);
    }
  }
  EXPECT_EQ(arms, table);
}

}  // namespace
