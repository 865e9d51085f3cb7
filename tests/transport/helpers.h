// Shared by the transport tests: building arguments, making calls by name, and a private
// OLE_HOME whose servers are all ended when the test ends.
#ifndef TESTS_TRANSPORT_HELPERS_H
#define TESTS_TRANSPORT_HELPERS_H

#include "platform/win32.h"
#include "tests/wait_until.h"

#include <functional>
#include <string>
#include <vector>

namespace transport_test {

VARIANT I4(LONG v);
VARIANT Str(const std::u16string &s);  // a fresh BSTR the caller's Clear frees
void Clear(std::vector<VARIANT> *args);
std::u16string Text(BSTR s);

DISPID IdOf(IDispatch *obj, const char16_t *name);

// Invokes member `name`; args are in DISPPARAMS order (last argument first), the first
// named.size() of them named.
HRESULT Call(IDispatch *obj, const char16_t *name, WORD flags, std::vector<VARIANT> args = {},
             std::vector<DISPID> named = {}, VARIANT *result = nullptr, EXCEPINFO *excep = nullptr,
             UINT *argErr = nullptr);

// The VT_I4 answer of a member without arguments, or -1.
LONG GetInt(IDispatch *obj, const char16_t *name);

bool ProcessAlive(int pid);

class TestHome {
 public:
  TestHome();   // creates the directory and points OLE_HOME at it
  ~TestHome();  // ends every server seen, removes the directory
  TestHome(const TestHome &) = delete;
  TestHome &operator=(const TestHome &) = delete;

  const std::string &dir() const { return dir_; }
  std::string RunDir() const { return dir_ + "/run"; }
  std::string SocketPath() const;
  // A raw connection to the test endpoint, for speaking frames by hand; -1 on failure.
  int RawConnect() const;
  std::string PidPath() const;
  int PidFromFile() const;  // 0 when there is none

  void WriteRegistry(const std::string &text) const;
  // Registers the test class with this LocalServer32 command line.
  void Register(const std::string &commandLine) const;
  // Registers the test server, with extra words after its quoted path.
  void RegisterTestServer(const std::string &extra = "") const;
  static std::string TestServerPath();

  // Remembers a server pid to end in the destructor.
  void Track(int pid) { pids_.push_back(pid); }
  void KillServers();

 private:
  std::string dir_;
  std::vector<int> pids_;
};

}  // namespace transport_test

#endif
