// qelco: operates the simulator from the command line, a shell or command scripts.
#include "ole/client/ole_app.h"
#include "ole/front/dispatch.h"
#include "ole/front/help.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    PrintUsage();
    return 1;
  }
  OleApp app;
  if (!app.Connect()) return 2;
  ExecuteCommand(app, argc - 1, argv + 1);
  return 0;
}
