// advance_clock MS: moves the frozen clock of the simulator of $OLE_HOME on by MS
// milliseconds (its AdvanceClock member), as a scenario's WAIT does. The recording bench
// uses it to let simulated time pass between the actions of a session.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
const CLSID kClsid = {0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xE3}};
}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: advance_clock MS\n", stderr);
    return 2;
  }
  OleInitialize(nullptr);
  IDispatch *app = nullptr;
  HRESULT hr = CoCreateInstance(kClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void **>(&app));
  if (SUCCEEDED(hr)) {
    std::u16string name = u"AdvanceClock";
    LPOLESTR names[] = {&name[0]};
    DISPID id = 0;
    hr = app->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    VARIANT ms;
    VariantInit(&ms);
    ms.vt = VT_I4;
    ms.lVal = atoi(argv[1]);
    DISPPARAMS params = {&ms, nullptr, 1, 0};
    if (SUCCEEDED(hr))
      hr = app->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    app->Release();
  }
  OleUninitialize();
  if (FAILED(hr)) fprintf(stderr, "advance_clock: error 0x%08lX\n", (unsigned long)(DWORD)hr);
  return FAILED(hr) ? 1 : 0;
}
