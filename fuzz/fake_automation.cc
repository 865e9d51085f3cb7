#include "fuzz/fake_automation.h"

#include "platform/portable/ascii.h"
#include "platform/portable/ref_counted.h"
#include "sim/automation/members.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Must never be zero: shifts and xors of zero give zero, so the sequence would stick there.
uint32_t g_state = 1;
int g_live = 0;

// What a member answers when it succeeds.
enum Answer { kNothing, kBool, kText, kFloat, kLong, kObject, kCreateTrain };

// An entry's position matters: its index plus one is the id handed out, so reordering the table
// changes the ids.
struct Member {
  const char *name;
  Answer get;  // answer of a method or property get
};

// Every member the simulator describes (sim/automation/members.h), with the answer the
// description gives it, and the option names of train creation, each name once in any letter
// case: SPEED and PANEL are Speed and Panel. A put answers nothing. Ids are positions + 1.
const std::vector<Member> &Members() {
  static const std::vector<Member> members = [] {
    std::vector<Member> all;
    auto add = [&all](const char *name, Answer get) {
      for (const Member &m : all)
        if (AsciiEqualNoCase(m.name, name)) return;
      all.push_back({name, get});
    };
    for (size_t k = 0; k < sim::kObjectDescriptionCount; k++) {
      const sim::ObjectDescription &o = sim::kObjectDescriptions[k];
      for (size_t i = 0; i < o.count; i++) {
        const sim::MemberDescription &m = o.members[i];
        static const struct {
          char letter;
          Answer get;
        } kAnswers[] = {{'B', kBool}, {'S', kText}, {'F', kFloat}, {'I', kLong}, {'O', kObject}};
        Answer get = strchr(m.args, 'R') ? kCreateTrain : kNothing;  // the by-reference cell
        for (const auto &a : kAnswers)
          if (m.answer == a.letter && get == kNothing) get = a.get;
        add(m.name, get);
      }
    }
    for (const char *const *option = sim::kTrainOptions; *option; option++) add(*option, kNothing);
    return all;
  }();
  return members;
}

[[noreturn]] void Broken(const char *what) {
  fprintf(stderr, "fake automation object: contract broken: %s\n", what);
  __builtin_trap();
}

void Require(bool ok, const char *what) {
  if (!ok) Broken(what);
}

// Texts a server may hand back: short, empty, longer than any buffer, with characters that
// do not fit the narrow code page, and a lone surrogate.
BSTR SomeText() {
  static const char16_t *const kTexts[] = {
      u"Clear",
      u"",
      u"Danger aspect with a very long description indeed",
      u"\u00e9t\u00e9",
      u"\U0001F686 train",
      u"bad \xD800 half",
  };
  // Picks 0 to 5 index the table, 6 gives a null BSTR, which by convention means an empty string,
  // and 7 gives "x". A new table entry needs both the modulus and the bound 6 changed.
  uint32_t pick = FakeNext() % 8;
  if (pick >= 6) return pick == 6 ? nullptr : SysAllocString(u"x");
  return SysAllocString(kTexts[pick]);
}

BSTR Copy(const char16_t *text) { return SysAllocString(text); }

// The low four bits of one draw choose the fields. For r = 5 (binary 0101), wCode is 1001, scode
// is 0x80041234, the source is null and the description comes from SomeText, which draws again.
// The strings belong to the caller, who must free them. Without an excep nothing is drawn.
HRESULT Raise(EXCEPINFO *excep) {
  if (!excep) return DISP_E_EXCEPTION;
  uint32_t r = FakeNext();
  excep->wCode = (r & 1) ? 1001 : 0;
  excep->scode = (r & 2) ? E_FAIL : HRESULT(0x80041234);
  excep->bstrSource = (r & 4) ? nullptr : Copy(u"QELMA");
  excep->bstrDescription = (r & 8) ? nullptr : SomeText();
  return DISP_E_EXCEPTION;
}

// Reads every character of every string argument and checks the argument types the program
// may send, so a bad pointer or a wrong shape is caught here.
void CheckArgs(const DISPPARAMS *p) {
  for (UINT i = 0; i < p->cArgs; i++) {
    const VARIANT &v = p->rgvarg[i];
    switch (v.vt) {
      case VT_I4:
      case VT_R8:
        break;
      case VT_BOOL:
        // VARIANT_TRUE is -1, so a C-style 1 traps here.
        Require(v.boolVal == VARIANT_TRUE || v.boolVal == VARIANT_FALSE, "Boolean value");
        break;
      case VT_BSTR: {
        Require(v.bstrVal != nullptr, "null string argument");
        volatile OLECHAR sum = 0;
        // Runs to k == n to touch the terminator as well; the volatile sum keeps the reads from
        // being optimised away.
        for (UINT k = 0, n = SysStringLen(v.bstrVal); k <= n; k++)
          sum = OLECHAR(sum + v.bstrVal[k]);
        break;
      }
      case VT_BYREF | VT_I4:
        Require(v.plVal != nullptr, "null reference");
        break;
      default:
        Broken("argument type");
    }
  }
}

class FakeObject : public RefCounted<IDispatch> {
 public:
  explicit FakeObject(bool strict) : strict_(strict) { g_live++; }
  ~FakeObject() override { g_live--; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid,
                                          DISPID *ids) override {
    if (strict_) {
      Require(riid == IID_NULL && lcid == 0, "lookup interface or locale");
      // Eleven is one member name plus the ten options Invoke accepts for CREATETRAIN.
      Require(names && ids && count >= 1 && count <= 11, "lookup tables");
    }
    bool all = true;
    for (UINT i = 0; i < count; i++) {
      if (strict_) Require(names[i] != nullptr, "null name");
      ids[i] = names[i] ? IdOf(names[i]) : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) all = false;
    }
    // Now and then a multi-name lookup returns a status unrelated to the ids, such as S_OK with a
    // DISPID_UNKNOWN among them, so a caller has to look at the ids too. Single-name lookups draw
    // nothing from the sequence.
    if (count > 1 && FakeNext() % 16 == 0) {
      static const HRESULT kOdd[] = {S_OK, DISP_E_UNKNOWNNAME, E_FAIL, S_FALSE};
      return kOdd[FakeNext() % 4];
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *p,
                                   VARIANT *result, EXCEPINFO *excep, UINT *argErr) override {
    if (!strict_) return Lenient(id, p, result, excep, argErr);
    Require(riid == IID_NULL && lcid == 0, "invoke interface or locale");
    Require(p != nullptr, "no argument list");
    Require(p->cArgs == 0 || p->rgvarg, "arguments without an array");
    Require(p->cNamedArgs <= p->cArgs, "more named arguments than arguments");
    Require(p->cNamedArgs == 0 || p->rgdispidNamedArgs, "named arguments without ids");
    Require(!result || result->vt == VT_EMPTY, "result slot not emptied before the call");
    Require(id >= 1 && id <= DISPID(Members().size()), "invoke of an id never handed out");
    CheckArgs(p);
    const Member &m = Members()[id - 1];
    bool put = flags == DISPATCH_PROPERTYPUT;
    if (put) {
      Require(p->cArgs == 1 && p->cNamedArgs == 1 && p->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT,
              "property put shape");
    } else {
      Require(flags >= DISPATCH_METHOD && flags <= (DISPATCH_METHOD | DISPATCH_PROPERTYGET),
              "call kind");
    }
    if (m.get == kObject) {
      Require(p->cArgs == 1 && p->rgvarg[0].vt == VT_I4 && flags == DISPATCH_METHOD,
              "element fetch shape");
    }
    if (m.get == kCreateTrain) {
      UINT k = p->cNamedArgs;
      Require(p->cArgs == k + 2 && k <= 10, "CREATETRAIN argument count");
      Require(p->rgvarg[k].vt == (VT_BYREF | VT_I4) && p->rgvarg[k + 1].vt == VT_I4,
              "CREATETRAIN positional arguments");
      for (UINT j = 0; j < k; j++) {
        Require(p->rgvarg[j].vt == VT_BSTR, "CREATETRAIN option value type");
        Require(p->rgdispidNamedArgs[j] >= 1 && p->rgdispidNamedArgs[j] <= DISPID(Members().size()),
                "CREATETRAIN option id");
      }
    }

    uint32_t fate = FakeNext() % 16;
    if (fate == 0) return Raise(excep);
    if (fate == 1) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (fate == 2) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    if (put || !result) return S_OK;
    switch (m.get) {
      case kNothing:
        break;
      case kBool:
        result->vt = VT_BOOL;
        result->boolVal = (FakeNext() & 1) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case kText:
        result->vt = VT_BSTR;
        result->bstrVal = SomeText();
        break;
      case kFloat: {
        static const float kSpeeds[] = {
            0.0f, 12.5f, -1.0f, 1e30f, __builtin_nanf(""), __builtin_inff()};
        result->vt = VT_R4;
        result->fltVal = kSpeeds[FakeNext() % 6];
        break;
      }
      case kObject: {
        uint32_t r = FakeNext() % 8;
        if (r == 0) break;  // success without an object
        result->vt = VT_DISPATCH;
        result->pdispVal = r == 1 ? nullptr : new FakeObject(true);
        break;
      }
      case kLong:
        result->vt = VT_I4;
        result->lVal = LONG(FakeNext() % 100);
        break;
      case kCreateTrain: {
        static const LONG kNumbers[] = {7, 0, 1, 2147483647};
        *p->rgvarg[p->cNamedArgs].plVal = kNumbers[FakeNext() % 4];
        break;
      }
    }
    return S_OK;
  }

 private:
  DISPID IdOf(const OLECHAR *name) {
    if (strict_) {
      const std::vector<Member> &members = Members();
      for (size_t i = 0; i < members.size(); i++) {
        if (AsciiEqualNoCase(name, members[i].name)) return DISPID(i + 1);
      }
      return DISPID_UNKNOWN;
    }
    uint32_t h = 5381;
    for (const OLECHAR *c = name; *c; c++) h = h * 33 + *c;
    return (h % 8 == 0) ? DISPID_UNKNOWN : DISPID(h % 64);
  }

  // Any shape a peer can send: every argument is read, every by-reference cell written, and
  // the result is of a kind picked at random, including kinds the wire must refuse.
  HRESULT Lenient(DISPID id, DISPPARAMS *p, VARIANT *result, EXCEPINFO *excep, UINT *argErr) {
    if (!p || (p->cArgs && !p->rgvarg)) return E_INVALIDARG;
    for (UINT i = 0; i < p->cArgs; i++) {
      VARIANT &v = p->rgvarg[i];
      switch (v.vt) {
        case VT_BSTR:
          if (v.bstrVal) {
            volatile OLECHAR sum = 0;
            for (UINT k = 0, n = SysStringLen(v.bstrVal); k <= n; k++)
              sum = OLECHAR(sum + v.bstrVal[k]);
          }
          break;
        // Adding as unsigned makes 2147483647 wrap to the lowest LONG instead of overflowing a
        // signed value.
        case VT_BYREF | VT_I4:
          *v.plVal = LONG(uint32_t(*v.plVal) + 1u);
          break;
        case VT_BYREF | VT_BOOL:
          *v.pboolVal = *v.pboolVal ? VARIANT_FALSE : VARIANT_TRUE;
          break;
        case VT_BYREF | VT_BSTR:
          // The old string must be freed before the cell is overwritten, or it would leak; the new
          // one, possibly null, passes to the caller.
          SysFreeString(*v.pbstrVal);  // an in-out string: the callee replaces it
          *v.pbstrVal = SomeText();
          break;
        default:
          break;
      }
    }
    for (UINT i = 0; i < p->cNamedArgs; i++) (void)p->rgdispidNamedArgs[i];
    // Set on success as well as failure, so the value alone does not signal an error.
    if (argErr) *argErr = UINT(id);
    uint32_t fate = FakeNext() % 16;
    if (fate == 0) return Raise(excep);
    if (fate == 1) return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    // 0 leaves the result untouched, and 11 reaches the default case.
    switch (FakeNext() % 12) {
      case 0:
        break;
      case 1:
        result->vt = VT_I2;
        // Keeps the low 16 bits: id 65537 becomes 1.
        result->iVal = SHORT(id);
        break;
      case 2:
        result->vt = VT_I4;
        result->lVal = id;
        break;
      case 3:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        break;
      case 4:
        result->vt = VT_R4;
        result->fltVal = 1.5f;
        break;
      case 5:
        result->vt = VT_R8;
        result->dblVal = -2.25;
        break;
      case 6:
        result->vt = VT_BSTR;
        result->bstrVal = SomeText();
        break;
      case 7:
        result->vt = VT_DISPATCH;
        // The new object's reference passes to whoever clears the result, and it counts as live
        // until released.
        result->pdispVal = new FakeObject(false);
        break;
      case 8:
        result->vt = VT_DISPATCH;
        result->pdispVal = nullptr;
        break;
      case 9:
        result->vt = VT_ERROR;
        result->scode = E_FAIL;
        break;
      case 10:  // a kind the wire does not carry: the stub must drop it without a leak
        result->vt = VT_UNKNOWN;
        result->punkVal = new FakeObject(false);
        break;
      default:
        result->vt = VT_I8;
        result->llVal = 1;
        break;
    }
    return S_OK;
  }

  bool strict_;
};

}  // namespace

// Seed 0 is replaced by a fixed non-zero value to keep the generator moving.
void FakeSeed(uint32_t seed) { g_state = seed ? seed : 0x9E3779B9u; }

// From state 1 the steps give 8193, 8193 and 270369, which is returned. Adding or removing a draw
// anywhere shifts all later choices for a given seed.
uint32_t FakeNext() {
  // xorshift32: cheap, and the same sequence for the same seed.
  g_state ^= g_state << 13;
  g_state ^= g_state >> 17;
  g_state ^= g_state << 5;
  return g_state;
}

// Counts strict and lenient objects together, including a root the caller still holds, so a caller
// keeping one root expects 1, not 0.
int FakeLiveObjects() { return g_live; }

IDispatch *FakeNew(bool strict) { return new FakeObject(strict); }
