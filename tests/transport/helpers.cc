/*
 * Builds VARIANT arguments, calls IDispatch members by name and gives a test its own temporary
 * OLE_HOME. Call resolves the name through IdOf on every use and then invokes it; GetInt narrows
 * that to one integer answer. TestHome sets the process-wide OLE_HOME variable in its constructor,
 * so it has to exist before the code under test reads it. Its destructor ends the servers before
 * it removes the directory, because the pid file that names one lies inside.
 */
#include "tests/transport/helpers.h"

#include "platform/com/endpoint.h"
#include "platform/files.h"
#include "tests/transport/test_object.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace transport_test {

VARIANT I4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT Str(const std::u16string &s) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return r;
}

void Clear(std::vector<VARIANT> *args) {
  for (auto &a : *args) VariantClear(&a);
}

std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : u"(null)"; }

DISPID IdOf(IDispatch *obj, const char16_t *name) {
  std::u16string n(name);
  LPOLESTR names[] = {&n[0]};
  DISPID id = DISPID_UNKNOWN;
  obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

// Copies only the VARIANT structs, so strings and cells they point to stay the caller's to free.
// The lookup's own error is not reported: a name left at DISPID_UNKNOWN still goes to Invoke.
HRESULT Call(IDispatch *obj, const char16_t *name, WORD flags, std::vector<VARIANT> args,
             std::vector<DISPID> named, VARIANT *result, EXCEPINFO *excep, UINT *argErr) {
  DISPID id = IdOf(obj, name);
  DISPPARAMS p = {args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                  static_cast<UINT>(args.size()), static_cast<UINT>(named.size())};
  return obj->Invoke(id, IID_NULL, 0, flags, &p, result, excep, argErr);
}

LONG GetInt(IDispatch *obj, const char16_t *name) {
  VARIANT r;
  HRESULT hr = Call(obj, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, &r);
  if (FAILED(hr) || r.vt != VT_I4) return -1;
  return r.lVal;
}

bool ProcessAlive(int pid) {
  // Signal 0 only tests for existence. Zero and negative pids are turned away first because kill
  // takes them as process groups.
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // A zombie nobody reaps (no init in a container) is gone for our purposes.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name may itself hold parentheses, so the last one ends it: in "42 (a) b) Z 1" the
  // state letter is two past the final ')'.
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'Z';
}

TestHome::TestHome() {
  char tmpl[] = "/tmp/qtr-XXXXXX";
  char *d = mkdtemp(tmpl);
  if (d) dir_ = d;
  setenv("OLE_HOME", dir_.c_str(), 1);
}

TestHome::~TestHome() {
  KillServers();
  if (!dir_.empty()) {
    chmod(RunDir().c_str(), 0700);
    RemoveTree(dir_);
  }
  unsetenv("OLE_HOME");
}

std::string TestHome::SocketPath() const {
  return RunDir() + "/" + endpoint::ClsidText(kTestClsid) + ".sock";
}
int TestHome::RawConnect() const {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string path = SocketPath();
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
std::string TestHome::PidPath() const {
  return RunDir() + "/" + endpoint::ClsidText(kTestClsid) + ".pid";
}

int TestHome::PidFromFile() const {
  std::ifstream f(PidPath());
  int pid = 0;
  f >> pid;
  return pid;
}

void TestHome::WriteRegistry(const std::string &text) const {
  std::ofstream f(dir_ + "/registry.reg");
  f << text;
}

void TestHome::Register(const std::string &commandLine) const {
  std::string escaped;
  for (char c : commandLine) {
    // Inside the quoted value a quote or backslash needs a backslash before it: "/a b" -x is
    // written as \"/a b\" -x.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  WriteRegistry("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID\\" +
                endpoint::ClsidText(kTestClsid) + "\\LocalServer32]\n@=\"" + escaped + "\"\n");
}

void TestHome::RegisterTestServer(const std::string &extra) const {
  Register("\"" + TestServerPath() + "\"" + (extra.empty() ? "" : " " + extra));
}

std::string TestHome::TestServerPath() { return TRANSPORT_TEST_SERVER; }

void TestHome::KillServers() {
  std::vector<int> all = pids_;
  int fromFile = PidFromFile();
  // A pid file a test wrote by hand (or one of this process serving in-process) names no
  // server to end.
  if (fromFile != 1 && fromFile != getpid()) all.push_back(fromFile);
  // Signals them all before waiting for one, so they end side by side; the 0 of a missing pid file
  // is skipped.
  for (int pid : all)
    if (pid > 0 && ProcessAlive(pid)) kill(pid, SIGKILL);
  for (int pid : all) {
    if (pid <= 0) continue;
    waitpid(pid, nullptr, WNOHANG);  // our own child when started by hand
    if (!WaitUntil([pid] { return !ProcessAlive(pid); }))
      fprintf(stderr, "server %d did not end\n", pid);
  }
  // Forgets the pids, so a later call cannot signal a number the system has since reused.
  pids_.clear();
}

}  // namespace transport_test
