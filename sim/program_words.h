// The words qelma takes after its name (each after a / or a -, in any case) and what may
// follow each: one table for its argument handling and for its bash completion.
#ifndef SIM_PROGRAM_WORDS_H
#define SIM_PROGRAM_WORDS_H

struct ProgramWord {
  const char *word;     // matched after its / or -, in any case
  int extra;            // how many words may follow it
  const char *keyword;  // a word that may follow it, or null
  bool keywordOnly;     // only `keyword` may follow; else any word too (a file)
};

inline constexpr ProgramWord kProgramWords[] = {
    {"register", 0, nullptr, false}, {"unregister", 0, nullptr, false}, {"view", 0, nullptr, false},
    {"status", 1, "--json", true},   {"record", 1, "stop", false},
};
inline constexpr int kProgramWordCount = sizeof kProgramWords / sizeof kProgramWords[0];

#endif  // SIM_PROGRAM_WORDS_H
