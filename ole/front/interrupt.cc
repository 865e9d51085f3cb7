#include "ole/front/interrupt.h"

#include <signal.h>

namespace {
volatile sig_atomic_t interrupted = 0;
}  // namespace

bool Interrupted() { return interrupted != 0; }
void ClearInterrupt() { interrupted = 0; }

#ifdef _WIN32
// The console shell reads plain lines there, and Ctrl-C ends the program as it always has.
InterruptScope::InterruptScope() {}
InterruptScope::~InterruptScope() {}
#else
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const long long kSecondPressMs = 1000;

int scopes = 0;  // nested shells share the outermost scope
struct sigaction previous;
long long lastPressMs = -kSecondPressMs;  // touched only by the handler
termios terminalModes;  // as the shell found them, for a program that ends mid-edit
bool haveTerminalModes = false;

void OnInterrupt(int) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
  if (ms - lastPressMs < kSecondPressMs) {
    // The second press: end as an unhandled Ctrl-C does, with the terminal as it was.
    if (haveTerminalModes) tcsetattr(STDIN_FILENO, TCSANOW, &terminalModes);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGINT, &byDefault, nullptr);
    raise(SIGINT);  // delivered as soon as this handler returns
    return;
  }
  lastPressMs = ms;
  interrupted = 1;
}

}  // namespace

InterruptScope::InterruptScope() {
  if (scopes++ > 0) return;
  haveTerminalModes = tcgetattr(STDIN_FILENO, &terminalModes) == 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read of the terminal or a sleep returns at once
  sigaction(SIGINT, &action, &previous);
  interrupted = 0;
}

InterruptScope::~InterruptScope() {
  if (--scopes > 0) return;
  sigaction(SIGINT, &previous, nullptr);
  interrupted = 0;
}
#endif
