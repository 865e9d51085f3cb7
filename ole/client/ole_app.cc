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

// Does not initialise OLE again, since the destructor undoes it just once. If creation fails,
// `dispatch` stays null and must not be used for commands.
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
    fprintf(ErrorStream(), "CoCreateInstance QELMA failed: %s\n", ErrorText(hr).c_str());
    return false;
  }
  dispatch = static_cast<IDispatch *>(object);
  return true;
}

bool OleApp::Probe() {
  if (!dispatch) return false;
  BSTR member = BstrFromAnsi("SysDirectory");
  DISPID id;
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
  SysFreeString(member);
  NoteCallResult(hr);
  if (FAILED(hr)) return false;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                        &exception, nullptr);
  NoteCallResult(hr);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  VariantClear(&result);
  return SUCCEEDED(hr);
}

bool OleApp::Quit() { return CallNoArgs(dispatch, "QUIT"); }
bool OleApp::Load(const char *path) { return CallWithString(dispatch, "Load", path); }
bool OleApp::Remark(const char *text) { return CallWithString(dispatch, "Remark", text); }
bool OleApp::CancelAllSignals() { return CallNoArgs(dispatch, "CancelAllSignals"); }
bool OleApp::KillAllTrains() { return CallNoArgs(dispatch, "KillAllTrains"); }
bool OleApp::NormalAllSwitches() { return CallNoArgs(dispatch, "NormalAllSwitches"); }
bool OleApp::RepairAll() { return CallNoArgs(dispatch, "RepairAll"); }

bool OleApp::SysDirectory(char *buf, int size) {
  return GetString(dispatch, "SysDirectory", buf, size);
}

namespace {

// A call with one string argument, as the core makes it.
CallResult WithText(IDispatch *disp, const char *name, const char *text) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromAnsi(text);
  CallResult r = CallMember(disp, kMethod, name, {arg});
  SysFreeString(arg.bstrVal);
  return r;
}

}  // namespace

bool OleApp::ShowStops(const char *policy) {
  return WithText(dispatch, "ShowStops", policy).Bool();
}

bool OleApp::Window(const char *state) { return WithText(dispatch, "Window", state).Bool(); }

bool OleApp::RelayState(const char *name, bool *state) {
  CallResult r = WithText(dispatch, "RelayState", name);
  if (!r) return false;
  *state = r.Bool();
  return true;
}

bool OleApp::Why(std::string *reason) {
  CallResult r = CallMember(dispatch, kPropertyGet, "Why");
  if (!r) return false;
  if (r.call.result.vt == VT_BSTR) *reason = NarrowText(r.call.result.bstrVal);
  return true;
}

bool OleApp::ElementNames(const char *kind, std::string *names) {
  if (!dispatch) return false;
  // Quietly: an older server without the member has nothing to offer.
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromAnsi(kind);
  LateCall call = CallByName(dispatch, "ElementNames", DISPATCH_METHOD, {arg});
  SysFreeString(arg.bstrVal);
  NoteCallResult(call.hr);
  bool ok = SUCCEEDED(call.hr) && call.result.vt == VT_BSTR;
  if (ok) *names = NarrowText(call.result.bstrVal);
  return ok;
}
