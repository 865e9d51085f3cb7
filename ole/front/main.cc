// qelco: operates the simulator from the command line, a shell or command scripts.
#include "ole/client/ole_app.h"
#include "ole/front/dispatch.h"
#include "ole/front/help.h"
#include "platform/portable/std_streams.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintVersion() { printf("qelco %s\n", QELCO_VERSION); }

// No command begins with "-", so these are answered without a simulator.
struct Option {
  const char *word;
  void (*answer)();
};
const Option kOptions[] = {{"--help", PrintUsage}, {"-h", PrintUsage}, {"--version", PrintVersion}};

int Run(int argc, char **argv) {
  if (argc < 2) {
    PrintUsage();
    return 1;
  }
  for (const Option &option : kOptions) {
    if (strcmp(argv[1], option.word) == 0) {
      option.answer();
      return 0;
    }
  }
  OleApp app;
  if (!app.Connect()) return 2;
  ExecuteCommand(app, argc - 1, argv + 1);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  EnsureStandardStreams("qelco");
  return StandardOutputStatus(Run(argc, argv));
}
