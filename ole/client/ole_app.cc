#include "ole/client/ole_app.h"

#include "ole/client/call_core.h"
#include "ole/client/server_class.h"
#include "platform/portable/std_streams.h"

#include <cstdio>
#include <cstring>

OleApp::~OleApp() { OleUninitialize(); }

bool OleApp::Connect() {
  OleInitialize(nullptr);
  return CreateApplication();
}

bool OleApp::Reconnect() {
  if (dispatch) dispatch->Release();
  dispatch = nullptr;
  ClearLostServer();
  return CreateApplication();
}

bool OleApp::CreateApplication() {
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
  return CallWithString(dispatch, "ShowStops", policy) && g_callBlock.result.vt == VT_BOOL &&
         g_callBlock.result.boolVal != 0;
}

bool OleApp::Window(const char *state) {
  return CallWithString(dispatch, "Window", state) && g_callBlock.result.vt == VT_BOOL &&
         g_callBlock.result.boolVal != 0;
}

bool OleApp::RelayState(const char *name, bool *state) {
  if (!CallWithString(dispatch, "RelayState", name)) return false;
  *state = g_callBlock.result.vt == VT_BOOL && g_callBlock.result.boolVal != 0;
  return true;
}

bool OleApp::Why(std::string *reason) {
  g_callBlock.args = {nullptr, nullptr, 0, 0};
  if (!CallMember(dispatch, kPropertyGet, "Why")) return false;
  if (g_callBlock.result.vt == VT_BSTR) *reason = NarrowText(g_callBlock.result.bstrVal);
  VariantClear(&g_callBlock.result);
  return true;
}

bool OleApp::ElementNames(const char *kind, std::string *names) {
  if (!dispatch) return false;
  BSTR member = BstrFromAnsi("ElementNames");
  DISPID id;
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
  SysFreeString(member);
  NoteCallResult(hr);
  if (FAILED(hr)) return false;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromAnsi(kind);
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
  NoteCallResult(hr);
  SysFreeString(arg.bstrVal);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  bool ok = SUCCEEDED(hr) && result.vt == VT_BSTR;
  if (ok) *names = NarrowText(result.bstrVal);
  VariantClear(&result);
  return ok;
}
