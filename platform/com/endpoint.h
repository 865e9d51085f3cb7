// Where a class's server listens: $OLE_HOME/run/{CLSID}.sock, beside its .lock and .pid files.
// The run directory must be the user's own and private; anything else is refused.
#ifndef PLATFORM_COM_ENDPOINT_H
#define PLATFORM_COM_ENDPOINT_H

#include "platform/win32.h"

#include <string>

namespace endpoint {

// The environment variable that tells a server started for activation which descriptor to
// write its one readiness byte to, once it listens.
constexpr char kReadyFdVar[] = "OLE_ACTIVATION_FD";

struct Paths {
  std::string socket;
  std::string lock;
  std::string pid;
};

// The class id in upper-case braced form, as the registry names it.
std::string ClsidText(REFCLSID clsid);

// Creates $OLE_HOME/run (mode 0700) if missing and checks it: a directory of the effective
// user with no group or other permission bits, else E_ACCESSDENIED.
HRESULT ClassPaths(REFCLSID clsid, Paths *paths);

// Connects to a Unix socket. S_OK with *fd; S_FALSE when nobody listens there (no socket, or
// a stale one); a failure HRESULT otherwise.
HRESULT Connect(const std::string &path, int *fd);

}  // namespace endpoint

#endif
