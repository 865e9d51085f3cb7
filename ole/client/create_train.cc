// CREATETRAIN: the one call with named arguments besides property puts. The option names
// are resolved together with the method name, and the new train's number comes back through
// a by-reference cell.
#include "ole/client/call_core.h"
#include "ole/client/ole_item.h"
#include "platform/portable/std_streams.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int kMaxOptions = 10;
const int kWordSize = 32;  // an option word must be shorter than this
OLECHAR kCreateTrainName[] = {'C', 'R', 'E', 'A', 'T', 'E', 'T', 'R', 'A', 'I', 'N', 0};

// The strings one call allocates, released together on every way out.
struct TrainCallTables {
  VARIANTARG args[kMaxOptions + 2];
  LPOLESTR names[kMaxOptions + 1] = {};
  DISPID ids[kMaxOptions + 1];
  TrainCallTables() {
    for (VARIANTARG &arg : args) VariantInit(&arg);
    for (DISPID &id : ids) id = DISPID_UNKNOWN;
  }
  ~TrainCallTables() {
    ReleaseNames();
    for (int i = 0; i < kMaxOptions; i++)
      if (args[i].vt == VT_BSTR) SysFreeString(args[i].bstrVal);
  }
  void ReleaseNames() {
    for (int i = 1; i <= kMaxOptions; i++) {
      SysFreeString(names[i]);
      names[i] = nullptr;
    }
  }
};

// Splits NAME=value into name slot `slot` and argument element `element`.
bool StoreOption(const char *word, TrainCallTables &t, int slot, int element) {
  if (strlen(word) >= (size_t)kWordSize) {
    fprintf(ErrorStream(), "TRAIN arg too long: %s\n", word);
    return false;
  }
  const char *eq = strchr(word, '=');
  if (!eq) {
    fprintf(ErrorStream(), "Missing = in TRAIN arg: %s\n", word);
    return false;
  }
  char name[kWordSize] = {};
  memcpy(name, word, eq - word);
  OLECHAR wide[kWordSize] = {};
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, wide, kWordSize);
  t.names[slot] = SysAllocString(wide);
  t.args[element].vt = VT_BSTR;
  t.args[element].bstrVal = BstrFromAnsi(eq + 1);
  return true;
}

}  // namespace

int OleTrain::CreateTrain(int start, int count, const char *const *options) {
  refused = false;
  if (count > kMaxOptions) {
    fprintf(ErrorStream(), "Too many TRAIN args (at most %d): %d\n", kMaxOptions, count);
    refused = true;
    return 0;
  }
  TrainCallTables t;
  LONG trainNumber = 0;
  const int k = count;
  // Both tables hold the options in reverse: name slot k-i and element k-1-i are option i.
  for (int i = 0; i < k; i++)
    if (!StoreOption(options[i], t, k - i, k - 1 - i)) {
      refused = true;
      return 0;
    }
  if (k >= 1) {
    t.names[0] = kCreateTrainName;
    HRESULT hr = app.dispatch->GetIDsOfNames(IID_NULL, t.names, k + 1, 0, t.ids);
    if (hr != S_OK && hr != DISP_E_UNKNOWNNAME) {
      fprintf(ErrorStream(), "Train arg name lookup failed: %s", ErrorText(hr).c_str());
      return 0;
    }
    for (int slot = 1; slot <= k; slot++) {
      if (t.ids[slot] == DISPID_UNKNOWN) {
        fprintf(ErrorStream(), "TRAIN Arg \"%s\" unrecognized.\n",
                NarrowText(t.names[slot]).c_str());
        return 0;
      }
    }
    t.ReleaseNames();
  }
  t.args[k].vt = VT_BYREF | VT_I4;
  t.args[k].plVal = &trainNumber;
  t.args[k + 1].vt = VT_I4;
  t.args[k + 1].lVal = start;
  std::vector<NamedArg> named;
  for (int j = 0; j < k; j++) named.push_back({t.ids[j + 1], t.args[j]});
  if (!CallMember(app.dispatch, kMethod, "CREATETRAIN", {t.args[k + 1], t.args[k]}, named))
    return 0;
  return trainNumber;
}
