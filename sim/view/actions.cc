#include "sim/view/actions.h"

#include "platform/portable/late_call.h"
#include "platform/portable/numbers.h"
#include "sim/automation/dispatch.h"
#include "sim/automation/members.h"
#include "sim/model/decimal.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace sim {
namespace view {

namespace {

// An action the page may take: a member described as one (members.h) of the application
// object ("App") or of an element its collection of that name hands out. A property's action
// is its put; a method's takes its required arguments: B a Boolean (0 or 1), D a number, S a
// word.
struct Action {
  const char *object;
  const sim::MemberDescription *member;
  bool put;
  std::string args;
};

bool FindAction(const std::string &object, const std::string &member, Action *action) {
  const sim::ObjectDescription *o = sim::FindObjectDescription(object.c_str());
  const sim::MemberDescription *m = o ? sim::FindMemberDescription(*o, member.c_str()) : nullptr;
  if (!m || !m->page) return false;
  action->object = o->object;
  action->member = m;
  action->put = m->kind == sim::MemberKind::kProperty;
  if (action->put) {
    action->args = std::string(1, m->putType);
  } else {
    action->args = m->args;
    action->args = action->args.substr(0, action->args.find('|'));
  }
  return true;
}

const size_t kMaxWord = 64;

// Copies each byte to one UTF-16 unit without decoding, which is right only for ASCII; ParseArg
// tests the word with isalnum first.
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The type is set only once the word has passed its checks, so a refused word leaves *v empty and
// the caller can clear it either way.
bool ParseArg(char type, const std::string &word, VARIANT *v) {
  VariantInit(v);
  if (type == 'B') {
    if (word != "0" && word != "1") return false;
    V_VT(v) = VT_BOOL;
    V_BOOL(v) = word == "1" ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
  }
  if (type == 'D') {
    char *end = nullptr;
    double d = 0;
    // The number must use up the whole word: "5.5" passes, "5.5x" leaves *end at the x and is
    // refused.
    if (!sim::ReadDecimal(word.c_str(), &d, &end) || !end || *end || !std::isfinite(d))
      return false;
    V_VT(v) = VT_R8;
    V_R8(v) = d;
    return true;
  }
  for (char c : word)
    if (!isalnum((unsigned char)c)) return false;
  std::u16string w = Wide(word);
  V_VT(v) = VT_BSTR;
  // The variant owns this string from here on; RunAction's VariantClear frees it.
  V_BSTR(v) = SysAllocStringLen(w.data(), (UINT)w.size());
  return true;
}

// One late-bound call; the error text is the exception's description or the failure code.
bool Call(IDispatch *obj, const char *member, WORD flags, std::vector<VARIANT> &args,
          VARIANT *result, std::string *err) {
  LateCall call = CallByName(obj, member, flags, args);
  if (call.hr == DISP_E_EXCEPTION) {
    BSTR text = call.excep.bstrDescription;
    *err = text ? Narrow(text, SysStringLen(text)) : "";
    if (err->empty()) *err = "refused";
    return false;
  }
  if (FAILED(call.hr)) {
    char buf[32];
    snprintf(buf, sizeof buf, "call failed: 0x%08lX", (unsigned long)(DWORD)call.hr);
    *err = buf;
    return false;
  }
  *result = call.result;  // the caller's now
  VariantInit(&call.result);
  return true;
}

// The simulator's reason for the refusal just made; "" when it gives none.
std::string Why(IDispatch *app) {
  std::vector<VARIANT> none;
  VARIANT result;
  VariantInit(&result);
  std::string err, why;
  if (Call(app, "Why", DISPATCH_PROPERTYGET, none, &result, &err) && V_VT(&result) == VT_BSTR)
    why = Narrow(V_BSTR(&result), SysStringLen(V_BSTR(&result)));
  VariantClear(&result);
  return why;
}

}  // namespace

ActionResult RunAction(IDispatch *app, const std::string &line) {
  ActionResult res;
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) {
    if (w.size() > kMaxWord || words.size() > 6) {
      res.error = "malformed action";
      return res;
    }
    words.push_back(w);
  }
  if (words.size() < 2) {
    res.error = "malformed action";
    return res;
  }
  bool isApp = words[0] == "App";
  size_t at = isApp ? 1 : 2;
  Action found;
  const Action *action =
      words.size() > at && FindAction(words[0], words[at], &found) ? &found : nullptr;
  if (!action) {
    res.error = "unknown action";
    return res;
  }
  int number = 0;
  if (!isApp && !ReadInteger(words[1], 1, 999999999, &number)) {
    res.error = "malformed element number";
    return res;
  }
  if (words.size() != at + 1 + action->args.size()) {
    res.error = "wrong number of arguments";
    return res;
  }
  std::vector<VARIANT> args(action->args.size());
  size_t made = 0;
  bool good = true;
  for (; made < args.size() && good; made++)
    good = ParseArg(action->args[made], words[at + 1 + made], &args[made]);
  if (good) {
    IDispatch *target = app;
    VARIANT element;
    VariantInit(&element);
    if (!isApp) {
      std::vector<VARIANT> which(1);
      VariantInit(&which[0]);
      V_VT(&which[0]) = VT_I4;
      V_I4(&which[0]) = (LONG)number;
      good = Call(app, action->object, DISPATCH_METHOD, which, &element, &res.error) &&
             V_VT(&element) == VT_DISPATCH;
      target = good ? V_DISPATCH(&element) : nullptr;
    }
    if (good) {
      VARIANT result;
      VariantInit(&result);
      WORD flags = action->put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
      res.ok = Call(target, action->member->name, flags, args, &result, &res.error);
      if (res.ok && V_VT(&result) == VT_BOOL) res.answer = V_BOOL(&result) != VARIANT_FALSE;
      VariantClear(&result);
      if (!res.ok || !res.answer) res.why = Why(app);
    }
    VariantClear(&element);
  } else {
    res.error = "malformed argument";
  }
  for (size_t i = 0; i < made; i++) VariantClear(&args[i]);
  return res;
}

}  // namespace view
}  // namespace sim
