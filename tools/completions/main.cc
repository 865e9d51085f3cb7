// qelco-completions: writes a program's bash completion from the tables its arguments are read
// by (the verb chain for qelco, the program words for qelma, the option tables for
// qelco-test), filling a template of the fixed
// shell code. Run by the build; the file it writes is the one installed.
//   qelco-completions qelco|qelma|qelco-test TEMPLATE OUTPUT
#include "ole/front/dispatch.h"
#include "platform/files.h"
#include "sim/program_words.h"
#include "tools/qelco-test/coverage.h"
#include "tools/qelco-test/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string text) {
  for (char &c : text) c = (char)tolower((unsigned char)c);
  return text;
}

bool EndsWithEquals(const char *keyword) {
  size_t n = strlen(keyword);
  return n > 0 && keyword[n - 1] == '=';
}

// The words, space-separated, wrapped so no line of the file passes 95 columns.
std::string Wrapped(const std::vector<std::string> &words, size_t column) {
  std::string text;
  for (const std::string &word : words) {
    if (!text.empty() && column + 1 + word.size() > 95) {
      text += "\n";
      column = 0;
    } else if (!text.empty()) {
      text += " ";
      column++;
    }
    text += word;
    column += word.size();
  }
  return text;
}

std::string VerbNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kVerbChainSize; i++)
    for (const char *const *name = kVerbChain[i].names; *name; name++)
      names.push_back(Lower(*name));
  std::sort(names.begin(), names.end());
  return Wrapped(names, strlen("_qelco_verbs=\""));
}

// The shell commands that offer what the slots of `row` that fit `position` offer.
std::string SlotBody(const VerbRow &row, int position) {
  std::vector<std::string> parts;
  for (const ArgumentSlot &slot : row.arguments) {
    if (slot.position == 0) break;
    if (!slot.Fits(position)) continue;
    if (slot.kind == kPath) return "_qelco_files \"$cur\"";
    if (!slot.keywords[0]) continue;
    bool options = false;
    std::string keywords;
    for (const char *const *k = slot.keywords; *k; k++) {
      keywords += std::string(" ") + *k;
      options = options || EndsWithEquals(*k);
    }
    std::string part = options ? "_qelco_options \"$cur\"" : "_qelco_match \"$cur\"";
    part += keywords;
    if (slot.notAfter) part = "[[ ${prev,,} == " + Lower(slot.notAfter) + " ]] || " + part;
    parts.push_back(part);
  }
  std::string body;
  for (const std::string &part : parts) body += (body.empty() ? "" : "; ") + part;
  return body;
}

std::string Arm(const VerbRow &row, const std::string &position, const std::string &body) {
  std::string labels;
  for (const char *const *name = row.names; *name; name++)
    labels += (labels.empty() ? "" : " | ") + Lower(*name) + "," + position;
  return "    " + labels + ")" + (body.empty() ? "" : " " + body) + " ;;\n";
}

// The arms of the case on "verb,position": one per position up to the last that has a slot
// of its own, then one for every later position when a slot goes on.
std::string VerbArms() {
  std::string arms;
  for (int i = 0; i < kVerbChainSize; i++) {
    const VerbRow &row = kVerbChain[i];
    int last = 0, lastLater = 0;
    for (const ArgumentSlot &slot : row.arguments) {
      if (slot.position == 0) break;
      if (slot.later)
        lastLater = std::max(lastLater, slot.position);
      else
        last = std::max(last, slot.position);
    }
    int explicitUpTo = std::max(last, lastLater - 1);
    std::string later = lastLater ? SlotBody(row, explicitUpTo + 1) : "";
    for (int p = 1; p <= explicitUpTo; p++) {
      std::string body = SlotBody(row, p);
      // An empty arm only keeps its position from the arm for every later one.
      if (!body.empty() || !later.empty()) arms += Arm(row, std::to_string(p), body);
    }
    if (!later.empty()) arms += Arm(row, "*", later);
  }
  if (!arms.empty()) arms.pop_back();
  return arms;
}

// The arms of the case on the option name: its values, or none for any value.
std::string OptionValueArms() {
  std::string arms;
  std::vector<std::string> free;
  for (int i = 0; i < kVerbChainSize; i++)
    for (const ArgumentSlot &slot : kVerbChain[i].arguments) {
      if (slot.position == 0) break;
      for (const char *const *k = slot.keywords; *k; k++) {
        if (!EndsWithEquals(*k)) continue;
        std::string name(*k, strlen(*k) - 1);
        if (!FindKeywordValues(*k) && std::find(free.begin(), free.end(), name) == free.end())
          free.push_back(name);
      }
    }
  for (int v = 0; v < kKeywordValuesSize; v++) {
    const KeywordValues &row = kKeywordValues[v];
    arms += "    " + std::string(row.keyword, strlen(row.keyword) - 1) + ") _qelco_match \"$2\"";
    for (const char *const *value = row.values; *value; value++) arms += std::string(" ") + *value;
    arms += " ;;\n";
  }
  if (!free.empty()) {
    std::string labels;
    for (const std::string &name : free) labels += (labels.empty() ? "" : " | ") + name;
    arms += "    " + labels + ") ;;\n";
  }
  if (!arms.empty()) arms.pop_back();
  return arms;
}

std::string ProgramWords(char mark) {
  std::string words;
  for (const ProgramWord &w : kProgramWords)
    words += (words.empty() ? "" : " ") + (mark + std::string(w.word));
  return words;
}

// The arms of the case on "word,position" for the words that others may follow.
std::string FollowingArms() {
  std::string arms;
  for (const ProgramWord &w : kProgramWords) {
    std::string offer;
    if (w.keyword) offer = "$(compgen -W \"" + std::string(w.keyword) + "\" -- \"$cur\")";
    if (!w.keywordOnly)
      offer += (offer.empty() ? "" : " ") + std::string("$(compgen -f -- \"$cur\")");
    for (int p = 2; p <= 1 + w.extra; p++) {
      std::string label = "      [/-]" + Lower(w.word) + "," + std::to_string(p) + ")";
      if (w.keywordOnly)
        arms += label + " COMPREPLY=(" + offer + ") ;;\n";
      else
        arms += label + "\n        COMPREPLY=(" + offer +
                ")\n        compopt -o filenames 2>/dev/null || true\n        ;;\n";
    }
  }
  if (!arms.empty()) arms.pop_back();
  return arms;
}

std::string TestOptions() {
  std::vector<std::string> names;
  for (const OptionCompletion &o : OptionCompletions()) names.push_back(o.name);
  return Wrapped(names, strlen("_qelco_test_options=\""));
}

// The shell commands that offer what follows an option.
std::string OfferBody(const OptionCompletion &o) {
  switch (o.offer) {
    case OptionOffer::kAnyFile:
      return "COMPREPLY=($(compgen -f -- \"$cur\"))\n"
             "      compopt -o filenames 2>/dev/null || true\n";
    case OptionOffer::kFilesEnding:
      return "_qelco_test_files \"$cur\" " + std::string(o.suffixes) + "\n";
    case OptionOffer::kGateKinds: {
      std::string words;
      for (const std::string &kind : CoverageGateKinds())
        words += (words.empty() ? "" : " ") + kind + "=";
      return "COMPREPLY=($(compgen -W \"" + words +
             "\" -- \"$cur\"))\n"
             "      compopt -o nospace 2>/dev/null || true\n";
    }
    case OptionOffer::kNothing:
    case OptionOffer::kScenarios:
      break;
  }
  return "";
}

// The arms of the case on the word before, one for the options that are offered the same.
std::string TestOptionArms() {
  std::vector<OptionCompletion> options = OptionCompletions();
  std::vector<std::string> bodies, labels;
  for (const OptionCompletion &o : options) {
    if (o.offer == OptionOffer::kScenarios) continue;
    std::string body = OfferBody(o);
    size_t at = std::find(bodies.begin(), bodies.end(), body) - bodies.begin();
    if (at == bodies.size()) {
      bodies.push_back(body);
      labels.emplace_back();
    }
    labels[at] += (labels[at].empty() ? "" : " | ") + std::string(o.name);
  }
  std::string arms;
  for (size_t i = 0; i < bodies.size(); i++)
    arms += "    " + labels[i] + ")\n" + (bodies[i].empty() ? "" : "      " + bodies[i]) +
            "      return 0\n      ;;\n";
  if (!arms.empty()) arms.pop_back();
  return arms;
}

bool Fill(std::string *text, const std::string &mark, const std::string &value) {
  size_t at = text->find(mark);
  if (at == std::string::npos) return false;
  text->replace(at, mark.size(), value);
  return true;
}

struct Field {
  const char *mark;
  std::string (*value)();
};

std::string QelcoNote() {
  return "# Written by the build from the verb table (ole/front/dispatch.cc) into\n"
         "# completions/qelco.bash.in: change those, not this file.";
}
std::string QelmaNote() {
  return "# Written by the build from qelma's words (sim/program_words.h) into\n"
         "# completions/qelma.bash.in: change those, not this file.";
}
std::string TestNote() {
  return "# Written by the build from qelco-test's option tables (tools/qelco-test/options.cc)\n"
         "# into completions/qelco-test.bash.in: change those, not this file.";
}
std::string SlashWords() { return ProgramWords('/'); }
std::string DashWords() { return ProgramWords('-'); }

const Field kQelcoFields[] = {{"@GENERATED@", QelcoNote},
                              {"@VERBS@", VerbNames},
                              {"@VALUES@", OptionValueArms},
                              {"@ARMS@", VerbArms},
                              {nullptr, nullptr}};
const Field kTestFields[] = {{"@GENERATED@", TestNote},
                             {"@OPTIONS@", TestOptions},
                             {"@ARMS@", TestOptionArms},
                             {nullptr, nullptr}};
const Field kQelmaFields[] = {{"@GENERATED@", QelmaNote},
                              {"@FOLLOWING@", FollowingArms},
                              {"@SLASH_WORDS@", SlashWords},
                              {"@DASH_WORDS@", DashWords},
                              {nullptr, nullptr}};

struct Program {
  const char *name;
  const Field *fields;
};
const Program kPrograms[] = {
    {"qelco", kQelcoFields}, {"qelma", kQelmaFields}, {"qelco-test", kTestFields}};

}  // namespace

int main(int argc, char **argv) {
  const Program *program = nullptr;
  for (const Program &p : kPrograms)
    if (argc == 4 && strcmp(argv[1], p.name) == 0) program = &p;
  if (!program) {
    fputs("usage: qelco-completions qelco|qelma|qelco-test TEMPLATE OUTPUT\n", stderr);
    return 2;
  }
  std::string text;
  if (!ReadWholeFile(argv[2], &text) || text.empty()) {
    fprintf(stderr, "qelco-completions: cannot read %s\n", argv[2]);
    return 1;
  }
  for (const Field *f = program->fields; f->mark; f++)
    if (!Fill(&text, f->mark, f->value())) {
      fprintf(stderr, "qelco-completions: %s has no %s\n", argv[2], f->mark);
      return 1;
    }
  ReplaceOptions readable;
  readable.mode = 0644;  // installed for every user's shell
  int error = 0;
  if (!ReplaceFileText(argv[3], text, readable, &error)) {
    fprintf(stderr, "qelco-completions: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
