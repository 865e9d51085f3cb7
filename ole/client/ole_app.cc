#include "ole/client/ole_app.h"

#include <cstdio>
#include <cstring>

#include "ole/client/call_core.h"
#include "ole/client/server_class.h"
#include "platform/std_streams.h"

OleApp::~OleApp() { OleUninitialize(); }

bool OleApp::Connect() {
  OleInitialize(nullptr);
  CLSID clsid;
  if (!FindServerClassId(&clsid)) return false;
  void *object = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object);
  if (FAILED(hr)) {
    fprintf(ErrorStream(), "CoCreateInstance QELMA failed: %s\n", ErrorText(hr));
    return false;
  }
  dispatch = static_cast<IDispatch *>(object);
  return true;
}

bool OleApp::Quit() { return CallNoArgs(dispatch, "QUIT"); }
bool OleApp::Load(const char *path) { return CallWithString(dispatch, "Load", path); }
bool OleApp::Remark(const char *text) { return CallWithString(dispatch, "Remark", text); }
bool OleApp::CancelAllSignals() { return CallNoArgs(dispatch, "CancelAllSignals"); }
bool OleApp::KillAllTrains() { return CallNoArgs(dispatch, "KillAllTrains"); }
bool OleApp::NormalAllSwitches() { return CallNoArgs(dispatch, "NormalAllSwitches"); }

bool OleApp::SysDirectory(char *buf, int size) {
  return GetString(dispatch, "SysDirectory", buf, size);
}

bool OleApp::ShowStops(const char *policy) {
  return CallWithString(dispatch, "ShowStops", policy) && callBlock.result.vt == VT_BOOL &&
         callBlock.result.boolVal != 0;
}

bool OleApp::Window(const char *state) {
  return CallWithString(dispatch, "Window", state) && callBlock.result.vt == VT_BOOL &&
         callBlock.result.boolVal != 0;
}

bool OleApp::RelayState(const char *name, bool *state) {
  if (!CallWithString(dispatch, "RelayState", name)) return false;
  *state = callBlock.result.vt == VT_BOOL && callBlock.result.boolVal != 0;
  return true;
}
