// Writes a layout of N track sections (N a multiple of 5) to standard output: a line of blocks,
// each a passing loop between two switches with a signal in front of it and two routes through
// it, so every block has sections, switches, a signal, exits and routes like a real station.
//
// Block j (sections 5j+1 .. 5j+5), running up:
//   P ---Sa--- M ---Sb--- Q --- E --- (P of the next block)
//          \--- L ---/
//   signal j+1 at the up end of P; exit 4j+2 at the up end of Q, exit 4j+4 at the up end of E;
//   routes: signal to 4j+2 via M Q (Sa, Sb normal), to 4j+4 via L Q E (Sa, Sb reverse).
//
// `layout_gen loops N` writes N such blocks worked both ways: a second signal at the down end
// of Q facing down, with routes to exit 8j+6 at the down end of M (Sb normal) and to exit 8j+8
// at the down end of P via L (Sb, Sa reverse): four routes a loop, signals 2j+1 up and 2j+2
// down, exits 8j+2, 8j+4 up and 8j+6, 8j+8 down.
//
// `layout_gen route N` writes instead one line of N sections with signal 1 at its start and
// one route through all of them to exit 2: the longest route a file can hold, which loads in
// time linear in the file only if the route checks are.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int OneRoute(long n) {
  printf("# Generated layout: one route through %ld sections.\n", n);
  for (long i = 1; i <= n; i++) printf("section %ld 100\n", i);
  for (long i = 1; i < n; i++) printf("link %ld %ld\n", i, i + 1);
  printf("signal 1 at 1 up\nexit 2 at %ld up\nroute 1 2 via", n);
  for (long i = 2; i <= n; i++) printf(" %ld", i);
  printf("\n");
  return 0;
}

int Loops(long n) {
  printf("# Generated layout: %ld passing loops worked both ways, %ld routes.\n", n, 4 * n);
  for (long j = 0; j < n; j++) {
    long p = 5 * j + 1, m = p + 1, l = p + 2, q = p + 3, e = p + 4;
    long sa = 4 * j + 1, sb = 4 * j + 3, up = 2 * j + 1, down = 2 * j + 2, x = 8 * j;
    printf("section %ld 100\nsection %ld 300\nsection %ld 300\nsection %ld 100\nsection %ld 400\n",
           p, m, l, q, e);
    if (j > 0) printf("link %ld %ld\n", p - 1, p);
    printf("switch %ld at %ld up normal %ld reverse %ld\n", sa, p, m, l);
    printf("switch %ld at %ld down normal %ld reverse %ld\n", sb, q, m, l);
    printf("link %ld %ld\n", q, e);
    printf("signal %ld at %ld up\nsignal %ld at %ld down\n", up, p, down, q);
    printf("exit %ld at %ld up\nexit %ld at %ld up\n", x + 2, q, x + 4, e);
    printf("exit %ld at %ld down\nexit %ld at %ld down\n", x + 6, m, x + 8, p);
    printf("route %ld %ld via %ld %ld switches %ldN %ldN\n", up, x + 2, m, q, sa, sb);
    printf("route %ld %ld via %ld %ld %ld switches %ldR %ldR\n", up, x + 4, l, q, e, sa, sb);
    printf("route %ld %ld via %ld switches %ldN\n", down, x + 6, m, sb);
    printf("route %ld %ld via %ld %ld switches %ldR %ldR\n", down, x + 8, l, p, sb, sa);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "route") == 0) {
    long n = atol(argv[2]);
    if (n >= 2) return OneRoute(n);
  }
  if (argc == 3 && strcmp(argv[1], "loops") == 0) {
    long n = atol(argv[2]);
    if (n >= 1) return Loops(n);
  }
  long n = argc == 2 ? atol(argv[1]) : 0;
  if (n < 5 || n % 5 != 0) {
    fprintf(stderr,
            "usage: layout_gen SECTIONS   (a multiple of 5)\n       layout_gen route SECTIONS\n"
            "       layout_gen loops LOOPS\n");
    return 2;
  }
  long blocks = n / 5;
  printf("# Generated layout: %ld sections in %ld passing-loop blocks.\n", n, blocks);
  for (long j = 0; j < blocks; j++) {
    long p = 5 * j + 1, m = p + 1, l = p + 2, q = p + 3, e = p + 4;
    long sa = 4 * j + 1, sb = 4 * j + 3, sig = j + 1, x1 = 4 * j + 2, x2 = 4 * j + 4;
    printf("section %ld 100\nsection %ld 300\nsection %ld 300\nsection %ld 100\nsection %ld 400\n",
           p, m, l, q, e);
    if (j > 0) printf("link %ld %ld\n", p - 1, p);
    printf("switch %ld at %ld up normal %ld reverse %ld\n", sa, p, m, l);
    printf("switch %ld at %ld down normal %ld reverse %ld\n", sb, q, m, l);
    printf("link %ld %ld\n", q, e);
    printf("signal %ld at %ld up\n", sig, p);
    printf("exit %ld at %ld up\nexit %ld at %ld up\n", x1, q, x2, e);
    printf("route %ld %ld via %ld %ld switches %ldN %ldN\n", sig, x1, m, q, sa, sb);
    printf("route %ld %ld via %ld %ld %ld switches %ldR %ldR\n", sig, x2, l, q, e, sa, sb);
  }
  return 0;
}
