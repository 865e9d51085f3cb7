// Script text through the line rules and the dispatcher, against a fake application object
// that answers every member and sometimes fails. The first four bytes seed the fake's choices;
// the rest is read as a script file is. Besides the sanitizers it checks that every element
// a command fetched has been released when the script ends.
#include "fuzz/fake_automation.h"
#include "ole/client/ole_app.h"
#include "ole/front/lines.h"
#include "platform/portable/ascii.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Verbs that read other input or sleep: FILE and SHELL would read files or standard input
// (a path such as /dev/zero never ends), WAIT only sleeps.
bool Skipped(char *copy) {
  ParsedLine parsed = ParseLine(copy);
  if (parsed.kind != LineKind::kCommand) return false;
  for (const char *verb : {"file", "shell", "wait"}) {
    if (AsciiEqualNoCase(parsed.words[0], verb)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static IDispatch *appObject = FakeNew(true);
  static OleApp *app = [] {
    OleApp *a = new OleApp;  // never destroyed: its destructor uninitialises OLE
    a->dispatch = appObject;
    return a;
  }();
  if (size < 4) return 0;
  uint32_t seed;
  memcpy(&seed, data, 4);
  FakeSeed(seed);
  std::string text(reinterpret_cast<const char *>(data) + 4, size - 4);
  if (text.empty()) return 0;
  FILE *stream = fmemopen(&text[0], text.size(), "r");
  if (!stream) return 0;
  std::string line;
  for (LineRead r; (r = ReadLine(stream, &line)) != LineRead::kEnd;) {
    if (r != LineRead::kLine) continue;
    std::string copy = line;
    if (Skipped(&copy[0])) continue;
    if (!ProcessLine(*app, &line[0])) break;
  }
  fclose(stream);
  fflush(stdout);
  if (FakeLiveObjects() != 1) {
    fprintf(stderr, "an element reference was not released: %d objects alive\n", FakeLiveObjects());
    __builtin_trap();
  }
  return 0;
}
