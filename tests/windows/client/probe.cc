// An independent automation client of qelma.exe, written against the system's OLE alone (no
// code of qelco): it starts the simulator by its prog id, finds it again in the running object
// table, reads the type library through GetTypeInfo and the registry, calls members with the
// argument types other languages pass, and checks that nothing is served after QUIT.
// Usage: probe LAYOUT. Prints one line per check ("ok ..." or "FAIL ..."); status 1 when a
// check failed. probe --names FILE prints every name the type library in FILE (qelma.exe)
// holds, as docs/qelma.md lists them.
#include <windows.h>

#include <oaidl.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Failed checks so far; main turns it into the exit status.
int g_failed = 0;

// A failure is counted and the run goes on. Where later steps need the object that was checked,
// the caller has to test it and return by itself.
void Check(bool ok, const std::string &what) {
  printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) g_failed++;
}

std::string Hex(HRESULT hr) {
  char b[16];
  snprintf(b, sizeof b, "0x%08lX", (unsigned long)(DWORD)hr);
  return b;
}

// The length -1 makes both calls count the terminator, so "12" gives n = 3 and a string of 2,
// whose own terminator takes the third character. A null BSTR, which OLE treats as empty, gives
// "".
std::string Narrow(BSTR s) {
  if (!s) return "";
  int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, s, -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string &s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
  return w;
}

// One call's outcome.
struct Outcome {
  // Starts as a failure, so an outcome that was never filled in cannot pass for a success.
  HRESULT hr = E_FAIL;
  VARIANT result;
  EXCEPINFO excep;
  // 999 is no argument index used here, so a 0 after a call shows that Invoke set it.
  UINT argErr = 999;
  Outcome() {
    VariantInit(&result);
    memset(&excep, 0, sizeof excep);
  }
  // An outcome owns its result and the three strings of the exception, and frees them when it goes
  // out of scope. It is handed on by pointer, as a copy would free them a second time.
  // SysFreeString accepts null, the state after a call without an exception.
  ~Outcome() {
    VariantClear(&result);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
};

DISPID IdOf(IDispatch *obj, const wchar_t *name, HRESULT *hr = nullptr) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT r = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (hr) *hr = r;
  return id;
}

// Args in the order of the call (first argument first); reversed into DISPPARAMS here.
void Call(Outcome *o, IDispatch *obj, const wchar_t *name, WORD flags,
          std::vector<VARIANT> args = {}) {
  // DISPPARAMS takes the last argument first: a track and a cell go out as cell, track. The copies
  // are shallow and share their BSTRs with args.
  std::vector<VARIANT> rev(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS p = {rev.empty() ? nullptr : rev.data(), nullptr, (UINT)rev.size(), 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    p.rgdispidNamedArgs = &put;
    p.cNamedArgs = 1;
  }
  HRESULT hr = S_OK;
  DISPID id = IdOf(obj, name, &hr);
  // A name that cannot be looked up becomes the outcome of the call, and Invoke is not reached.
  o->hr = FAILED(hr) ? hr
                     : obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, &o->result,
                                   &o->excep, &o->argErr);
  // The strings made by Text are freed here, once, through args and not through rev. A Text value
  // therefore serves a single call. By-reference cells stay with the caller.
  for (VARIANT &v : args)
    if (v.vt == VT_BSTR) VariantClear(&v);
}

VARIANT Long(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}
VARIANT Real(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}
VARIANT Text(const char *s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(Wide(s).c_str());
  return v;
}
// The result only points at the cell, so the cell must outlive the call; the server can write its
// answer through it.
VARIANT ByRefVariant(VARIANT *cell) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = cell;
  return v;
}

// Gives a reference the caller must release, or null when the call fails or answers with something
// other than an object.
IDispatch *Item(IDispatch *app, const wchar_t *collection, VARIANT arg) {
  Outcome o;
  Call(&o, app, collection, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {arg});
  if (o.hr != S_OK || o.result.vt != VT_DISPATCH || !o.result.pdispVal) return nullptr;
  IDispatch *d = o.result.pdispVal;
  // The outcome releases its own reference on return, so the caller needs one of its own.
  d->AddRef();
  return d;
}

std::string TypeName(IDispatch *obj) {
  ITypeInfo *info = nullptr;
  if (FAILED(obj->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) || !info) return "";
  BSTR name = nullptr;
  // MEMBERID_NIL asks for the name of the type itself and not of one of its members.
  info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  std::string out = Narrow(name);
  SysFreeString(name);
  info->Release();
  return out;
}

// The names of the functions an interface's description lists.
std::vector<std::string> FunctionNames(IDispatch *obj) {
  std::vector<std::string> names;
  ITypeInfo *info = nullptr;
  if (FAILED(obj->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) || !info) return names;
  TYPEATTR *attr = nullptr;
  if (SUCCEEDED(info->GetTypeAttr(&attr))) {
    for (UINT i = 0; i < attr->cFuncs; i++) {
      FUNCDESC *f = nullptr;
      if (FAILED(info->GetFuncDesc(i, &f))) continue;
      BSTR name = nullptr;
      UINT got = 0;
      // With room for one name, GetNames gives the function's own name and leaves out those of its
      // parameters.
      info->GetNames(f->memid, &name, 1, &got);
      names.push_back(Narrow(name));
      SysFreeString(name);
      info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
  }
  info->Release();
  return names;
}

// The comparison is exact, so the description must list CREATETRAIN in capitals and NewTrain in
// mixed case.
bool Has(const std::vector<std::string> &list, const char *name) {
  for (const std::string &s : list)
    if (s == name) return true;
  return false;
}

void Run(const char *layout) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"QELMA.Application.1", &clsid);
  Check(hr == S_OK, "the prog id names a class (" + Hex(hr) + ")");
  if (FAILED(hr)) return;
  IDispatch *app = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, (void **)&app);
  Check(hr == S_OK && app, "the simulator starts (" + Hex(hr) + ")");
  if (!app) return;

  // The running object table.
  IUnknown *unk = nullptr;
  hr = GetActiveObject(clsid, nullptr, &unk);
  IDispatch *running = nullptr;
  if (unk) unk->QueryInterface(IID_IDispatch, (void **)&running);
  Check(hr == S_OK && running, "GetActiveObject finds the running simulator (" + Hex(hr) + ")");
  if (unk) unk->Release();

  Outcome load;
  Call(&load, app, L"Load", DISPATCH_METHOD, {Text(layout)});
  Check(load.hr == S_OK, "Load " + std::string(layout) + " (" + Hex(load.hr) + ")");
  if (running) {
    // The same simulation: what one client loaded, the other sees.
    Outcome names;
    Call(&names, running, L"ElementNames", DISPATCH_METHOD, {Text("Signal")});
    Check(names.hr == S_OK && names.result.vt == VT_BSTR && Narrow(names.result.bstrVal) != "",
          "the running object serves the same simulation");
  }

  // The type library, through GetTypeInfo and through the registry.
  UINT count = 0;
  Check(app->GetTypeInfoCount(&count) == S_OK && count == 1, "GetTypeInfoCount is 1");
  Check(TypeName(app) == "QelmaApplication", "the application's type is QelmaApplication");
  std::vector<std::string> members = FunctionNames(app);
  Check(Has(members, "CREATETRAIN") && Has(members, "NewTrain") && Has(members, "Signal"),
        "the application's description lists its members");
  const IID appIid = {0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xF1}};
  IDispatch *asApp = nullptr;
  hr = app->QueryInterface(appIid, (void **)&asApp);
  Check(hr == S_OK && asApp,
        "the object answers QueryInterface for QelmaApplication (" + Hex(hr) + ")");
  if (asApp) {
    Outcome dir;
    Call(&dir, asApp, L"SysDirectory", DISPATCH_PROPERTYGET);
    Check(dir.hr == S_OK && dir.result.vt == VT_BSTR, "and serves calls through it");
    asApp->Release();
  }
  ITypeLib *lib = nullptr;
  const GUID libid = {0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xF0}};
  hr = LoadRegTypeLib(libid, 1, 0, LOCALE_NEUTRAL, &lib);
  Check(hr == S_OK && lib, "the registered type library loads (" + Hex(hr) + ")");
  if (lib) {
    ITypeInfo *coclass = nullptr;
    Check(SUCCEEDED(lib->GetTypeInfoOfGuid(clsid, &coclass)), "it describes the class");
    if (coclass) coclass->Release();
    lib->Release();
  }

  // Arguments as other languages pass them.
  VARIANT twelve = Long(12);
  IDispatch *sig = Item(app, L"Signal", ByRefVariant(&twelve));
  Check(sig != nullptr, "Signal(VT_BYREF|VT_VARIANT 12)");
  IDispatch *byText = Item(app, L"Signal", Text("12"));
  Check(byText != nullptr, "Signal(\"12\")");
  if (byText) byText->Release();
  IDispatch *byReal = Item(app, L"Signal", Real(12.0));
  Check(byReal != nullptr, "Signal(12.0)");
  if (byReal) byReal->Release();
  if (!sig) return;
  Check(TypeName(sig) == "QelmaSignal", "a signal's type is QelmaSignal");
  Outcome aspectM, aspectG;
  Call(&aspectM, sig, L"Aspect", DISPATCH_METHOD);
  Call(&aspectG, sig, L"Aspect", DISPATCH_PROPERTYGET);
  Check(aspectM.hr == S_OK && aspectG.hr == S_OK && aspectM.result.vt == VT_BSTR,
        "Aspect answers DISPATCH_METHOD and DISPATCH_PROPERTYGET");
  Outcome bad;
  Call(&bad, app, L"Signal", DISPATCH_METHOD, {Text("twelve")});
  Check(bad.hr == DISP_E_TYPEMISMATCH && bad.argErr == 0,
        "Signal(\"twelve\") is DISP_E_TYPEMISMATCH at argument 0 (" + Hex(bad.hr) + ")");
  Outcome missing;
  Call(&missing, app, L"Signal", DISPATCH_METHOD);
  Check(missing.hr == DISP_E_BADPARAMCOUNT,
        "Signal() is DISP_E_BADPARAMCOUNT (" + Hex(missing.hr) + ")");
  VARIANT gap;
  VariantInit(&gap);
  gap.vt = VT_ERROR;
  gap.scode = DISP_E_PARAMNOTFOUND;
  Outcome leftOut;
  Call(&leftOut, app, L"Signal", DISPATCH_METHOD, {gap});
  Check(leftOut.hr == DISP_E_PARAMNOTFOUND && leftOut.argErr == 0,
        "Signal(left out) is DISP_E_PARAMNOTFOUND at argument 0 (" + Hex(leftOut.hr) + ")");
  // VT_DECIMAL is among the refused types: a type mismatch, however exact its value.
  VARIANT dec;
  VariantInit(&dec);
  dec.decVal.Lo64 = 12;
  dec.vt = VT_DECIMAL;
  Outcome decimal;
  Call(&decimal, app, L"Signal", DISPATCH_METHOD, {dec});
  Check(decimal.hr == DISP_E_TYPEMISMATCH && decimal.argErr == 0,
        "Signal(VT_DECIMAL 12) is DISP_E_TYPEMISMATCH (" + Hex(decimal.hr) + ")");

  // Refusals carry their kind in scode; wCode stays.
  Outcome none;
  Call(&none, app, L"Signal", DISPATCH_METHOD, {Long(99)});
  Check(
      none.hr == DISP_E_EXCEPTION && none.excep.scode == (SCODE)0x80040202 &&
          none.excep.wCode == 1001 && Narrow(none.excep.bstrSource) == "QELMA",
      "a signal that does not exist: scode 0x80040202, wCode 1001 (" + Hex(none.excep.scode) + ")");

  // Trains from a VARIANT cell and as a result.
  VARIANT cell;
  VariantInit(&cell);
  Outcome made, made2;
  Call(&made, app, L"CREATETRAIN", DISPATCH_METHOD, {Long(101), ByRefVariant(&cell)});
  Check(made.hr == S_OK && cell.vt == VT_I4 && cell.lVal > 0,
        "CREATETRAIN fills a VT_BYREF|VT_VARIANT cell (" + Hex(made.hr) + ")");
  Call(&made2, app, L"NewTrain", DISPATCH_METHOD, {Text("103"), Real(20), Text("MIN")});
  Check(made2.hr == S_OK && made2.result.vt == VT_I4 && made2.result.lVal > cell.lVal,
        "NewTrain returns the new number (" + Hex(made2.hr) + ")");

  // QUIT: nothing more is served, releases complete.
  Outcome quit;
  Call(&quit, app, L"QUIT", DISPATCH_METHOD);
  Check(quit.hr == S_OK, "QUIT is answered");
  Outcome after;
  Call(&after, sig, L"Initiate", DISPATCH_METHOD);
  Check(after.hr == RPC_E_DISCONNECTED,
        "a held signal's Initiate after QUIT: RPC_E_DISCONNECTED (" + Hex(after.hr) + ")");
  HRESULT names = S_OK;
  IdOf(app, L"Load", &names);
  Check(names == RPC_E_DISCONNECTED, "GetIDsOfNames after QUIT: RPC_E_DISCONNECTED");
  unk = nullptr;
  hr = GetActiveObject(clsid, nullptr, &unk);
  Check(hr != S_OK, "after QUIT the running object table has no simulator (" + Hex(hr) + ")");
  if (unk) unk->Release();
  sig->Release();
  if (running) running->Release();
  app->Release();
}

}  // namespace

// The library's names as the system reads them: its own, then each type's, each function's
// (a property once, without parentheses) with its parameters' names.
int PrintNames(const char *file) {
  ITypeLib *lib = nullptr;
  HRESULT hr = LoadTypeLibEx(Wide(file).c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr) || !lib) {
    fprintf(stderr, "cannot load the type library of %s (%s)\n", file, Hex(hr).c_str());
    return 1;
  }
  BSTR name = nullptr;
  lib->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  printf("library %s\n", Narrow(name).c_str());
  SysFreeString(name);
  static const char *const kKinds[] = {"enum",          "record",  "module", "interface",
                                       "dispinterface", "coclass", "alias",  "union"};
  for (UINT t = 0; t < lib->GetTypeInfoCount(); t++) {
    ITypeInfo *info = nullptr;
    TYPEATTR *attr = nullptr;
    if (FAILED(lib->GetTypeInfo(t, &info))) continue;
    if (FAILED(info->GetTypeAttr(&attr))) {
      info->Release();
      continue;
    }
    name = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    printf("%s %s\n", attr->typekind < 8 ? kKinds[attr->typekind] : "type", Narrow(name).c_str());
    SysFreeString(name);
    std::vector<MEMBERID> seen;
    for (UINT i = 0; i < attr->cFuncs; i++) {
      FUNCDESC *f = nullptr;
      if (FAILED(info->GetFuncDesc(i, &f))) continue;
      bool again = false;
      for (MEMBERID id : seen) again = again || id == f->memid;
      seen.push_back(f->memid);
      BSTR names[16] = {};
      UINT got = 0;
      info->GetNames(f->memid, names, 16, &got);
      if (!again) {
        std::string line = "  " + Narrow(names[0]);
        if (f->invkind == INVOKE_FUNC) {
          line += "(";
          for (UINT k = 1; k < got; k++) line += (k > 1 ? ", " : "") + Narrow(names[k]);
          line += ")";
        }
        printf("%s\n", line.c_str());
      }
      for (UINT k = 0; k < got; k++) SysFreeString(names[k]);
      info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
  lib->Release();
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--names") return PrintNames(argv[2]);
  if (argc != 2) {
    fprintf(stderr, "usage: probe LAYOUT\n");
    return 2;
  }
  CoInitialize(nullptr);
  Run(argv[1]);
  CoUninitialize();
  return g_failed ? 1 : 0;
}
