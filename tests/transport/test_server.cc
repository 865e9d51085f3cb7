// The transport tests' own local server. Words on its command line (from LocalServer32)
// choose a mode: "crash-at-start" exits before registering; "hang-at-start" writes its pid to
// $OLE_HOME/hang.pid and never registers.
#include "platform/server.h"
#include "tests/transport/test_object.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  for (int k = 1; k < argc; k++)
    if (strcmp(argv[k], "crash-at-start") == 0) return 1;
  for (int k = 1; k < argc; k++) {
    if (strcmp(argv[k], "hang-at-start") != 0) continue;
    const char *home = getenv("OLE_HOME");
    FILE *f = fopen((std::string(home ? home : ".") + "/hang.pid").c_str(), "w");
    if (f) {
      fprintf(f, "%ld\n", static_cast<long>(getpid()));
      fclose(f);
    }
    for (;;) pause();
  }
  DWORD cookie = 0;
  HRESULT hr = transport_test::RegisterTestFactory(&cookie);
  if (FAILED(hr)) return 2;
  hr = OleServe(0, nullptr, nullptr);
  CoRevokeClassObject(cookie);
  return SUCCEEDED(hr) ? 0 : 3;
}
