// The running simulator's view address, kept in a private file under $OLE_HOME/run/ so that
// `qelma /view` of the same OLE_HOME can find it; and that command.
#ifndef SIM_VIEW_ADDRESS_H
#define SIM_VIEW_ADDRESS_H

#include <string>

namespace sim {
namespace view {

struct Address {
  std::string url;  // http://127.0.0.1:PORT/SECRET/
  int port = 0;
  std::string secret;
  long pid = 0;
};

std::string AddressFilePath();

// Written by the server (mode 0600, never through a symbolic link); removed when it stops.
bool WriteAddress(const Address &a, std::string *err);
void RemoveAddress(const Address &a);

// The address of the simulator running for this OLE_HOME. False, with *why, when none is.
bool FindRunning(Address *a, std::string *why);

// qelma /view; returns the exit status.
int ViewCommand();

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_ADDRESS_H
