// The connection to the simulator and its application object.
#ifndef OLE_CLIENT_OLE_APP_H
#define OLE_CLIENT_OLE_APP_H

#include <string>

struct IDispatch;

class OleApp {
 public:
  OleApp() = default;
  // Uninitialises OLE, which also closes the connection to the server.
  ~OleApp();
  OleApp(const OleApp &) = delete;
  OleApp &operator=(const OleApp &) = delete;

  // Initialises OLE and creates the server's application object, starting the server.
  bool Connect();
  // Lets go of an application object whose connection is gone and creates a new one, as a
  // new run of the program would (starting the server if none runs).
  bool Reconnect();

  // Asks the server for something that changes nothing (SysDirectory), quietly, so that a
  // connection whose server has gone shows as lost (LostServer) before a command is sent on
  // it. False when the server did not answer.
  bool Probe();

  bool Quit();
  bool Load(const char *path);
  bool Remark(const char *text);
  bool CancelAllSignals();
  bool KillAllTrains();
  bool NormalAllSwitches();
  bool RepairAll();  // every failed element repaired
  bool SysDirectory(char *buf, int size);
  // True when the server accepted the policy or state.
  bool ShowStops(const char *policy);
  bool Window(const char *state);
  // On success sets `state` to whether the relay is picked.
  bool RelayState(const char *name, bool *state);
  // The names of the loaded elements of `kind` ("Signal", "ExitLight", "Track", "Switch",
  // "Train" or "Relay"), one blank between each, for completing what a user types. Quiet: a
  // server without this member, or any failure, gives false and prints nothing.
  bool ElementNames(const char *kind, std::string *names);
  // The simulator's reason for this connection's last refusal (its member Why), "" when it
  // has refused nothing yet.
  bool Why(std::string *reason);

  // The application object; null until Connect succeeds. Tests place a fake here.
  IDispatch *dispatch = nullptr;

 private:
  bool CreateApplication();
};

#endif  // OLE_CLIENT_OLE_APP_H
