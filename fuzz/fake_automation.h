// A small automation object for the fuzz targets: it answers every member the program calls
// the way the simulator's contract says (result types, objects for collections, the train
// number through the by-reference cell), fails some calls as a server may, and traps on any
// call that breaks the calling contract. Objects are reference-counted and freed at zero, so
// a reference the caller leaks shows up as a leak.
#ifndef FUZZ_FAKE_AUTOMATION_H
#define FUZZ_FAKE_AUTOMATION_H

#include "platform/win32.h"

#include <cstdint>

// The pseudo-random choices of the fake, replayed from a seed so a crash reproduces.
void FakeSeed(uint32_t seed);
uint32_t FakeNext();

// Objects alive now (made by FakeNew, not yet freed).
int FakeLiveObjects();

// A new object with one reference. Strict objects check every call against what the program
// may send (for the program's targets); lenient ones accept anything a peer can send (for the
// server stub's target) and answer with every result shape the stub must carry.
IDispatch *FakeNew(bool strict);

#endif  // FUZZ_FAKE_AUTOMATION_H
