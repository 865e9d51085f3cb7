// Writes a command script of mixed lines (aspect, relay, occupy, vacate, switch, showstops) for
// a layout made by layout_gen, and prints how many late-bound calls (a name lookup and an
// invoke each) the script makes, so the benchmark can rate calls as well as lines.
//
// Every line succeeds: tracks occupied are the plain ones (never a switch's points), each is
// vacated again by the next line of its kind, and no route is set, so every switch may move.
#include <cstdio>
#include <cstdlib>

namespace {

// One row per kind of line: how many late-bound calls it costs (an element fetch is one).
struct Kind {
  const char *verb;
  int calls;
};
const Kind kKinds[] = {
    {"aspect", 2}, {"relay", 1}, {"occupy", 2}, {"vacate", 2}, {"switch", 2}, {"showstops", 1},
};
const char *const kRelayKinds[] = {"HR", "TR", "NWK"};
const char *const kStops[] = {"tripping", "always"};

}  // namespace

int main(int argc, char **argv) {
  long lines = argc == 4 ? atol(argv[1]) : 0;
  long sections = argc == 4 ? atol(argv[2]) : 0;
  FILE *out = argc == 4 ? fopen(argv[3], "w") : nullptr;
  if (lines < 1 || sections < 5 || sections % 5 != 0 || !out) {
    fprintf(stderr, "usage: script_gen LINES SECTIONS OUTFILE\n");
    return 2;
  }
  long blocks = sections / 5, calls = 0;
  const long kinds = sizeof kKinds / sizeof kKinds[0];
  for (long k = 0; k < lines; k++) {
    const Kind &kind = kKinds[k % kinds];
    long round = k / kinds, j = round % blocks;
    long plain = 5 * j + 2 + (round / blocks) % 2;  // M or L of block j
    switch (k % kinds) {
      case 0:
        fprintf(out, "aspect %ld\n", j + 1);
        break;
      case 1: {
        const char *r = kRelayKinds[round % 3];
        long n = r[0] == 'H' ? j + 1 : r[0] == 'T' ? plain : 4 * j + 1;
        fprintf(out, "relay %ld%s\n", n, r);
        break;
      }
      case 2:
      case 3:
        fprintf(out, "%s %ld\n", kind.verb, plain);
        break;
      case 4:
        fprintf(out, "switch %ld %s\n", 4 * j + 1 + 2 * (round % 2), round % 4 < 2 ? "r" : "n");
        break;
      case 5:
        fprintf(out, "showstops %s\n", kStops[round % 2]);
        break;
    }
    calls += kind.calls;
  }
  if (fclose(out) != 0) {
    perror("script_gen");
    return 2;
  }
  printf("%ld\n", calls);
  return 0;
}
