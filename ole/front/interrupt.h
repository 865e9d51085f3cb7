// Ctrl-C in the shell on a terminal. While an InterruptScope lives, a Ctrl-C only asks that
// what runs (the line being typed, the command, the script) end; a second one within a
// second ends the program as Ctrl-C always does. Without a scope Ctrl-C ends the program.
#ifndef OLE_FRONT_INTERRUPT_H
#define OLE_FRONT_INTERRUPT_H

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope &) = delete;
  InterruptScope &operator=(const InterruptScope &) = delete;
};

// True when a Ctrl-C came since the last ClearInterrupt.
bool Interrupted();
void ClearInterrupt();

#endif  // OLE_FRONT_INTERRUPT_H
