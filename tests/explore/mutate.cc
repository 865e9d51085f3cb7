// Writes a copy of one source file with one seeded fault, for the explorer's tests:
//   mutate MUTANTS NAME SOURCE_ROOT OUT
// MUTANTS holds blocks "mutant NAME", "layout PATH", "file PATH", "find" lines, "replace"
// lines, "end". The text found must stand exactly once in the file, so a mutant whose code
// has changed under it stops the build instead of quietly testing the sound program.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: mutate MUTANTS NAME SOURCE_ROOT OUT\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  std::string line, name, file, find, replace, *into = nullptr;
  bool mine = false, done = false;
  while (!done && std::getline(list, line)) {
    if (line.compare(0, 7, "mutant ") == 0) {
      mine = line.substr(7) == argv[2];
      into = nullptr;
    } else if (!mine) {
      continue;
    } else if (line.compare(0, 5, "file ") == 0) {
      file = line.substr(5);
    } else if (line == "find") {
      into = &find;
    } else if (line == "replace") {
      into = &replace;
    } else if (line == "end") {
      done = true;
    } else if (into) {
      *into += line + "\n";
    }
  }
  if (!done || file.empty() || find.empty()) {
    fprintf(stderr, "mutate: no complete mutant %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  std::ifstream in(std::string(argv[3]) + "/" + file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  size_t at = source.find(find);
  if (!in || at == std::string::npos || source.find(find, at + 1) != std::string::npos) {
    fprintf(stderr, "mutate: the text of mutant %s is not found exactly once in %s\n", argv[2],
            file.c_str());
    return 1;
  }
  source.replace(at, find.size(), replace);
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out << source;
  return out ? 0 : 1;
}
