// A table-driven IDispatch: each automation object is a table of members (name, dispatch id,
// call kind, argument types) and a handler per member. The base checks the call kind, the
// argument count and the types the way an automation server does, so handlers see only
// well-formed calls.
#ifndef SIM_AUTOMATION_DISPATCH_H
#define SIM_AUTOMATION_DISPATCH_H

#include "platform/portable/ref_counted.h"
#include "platform/win32.h"
#include "sim/automation/coerce.h"
#include "sim/automation/members.h"
#include "sim/model/simulator.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// One call as a handler sees it.
struct Invocation {
  std::vector<Value> args;  // positional, first argument first
  std::vector<bool> given;  // per positional argument: false for an optional one left out
  Value put;                // the new value of a property put
  bool isPut = false;
  std::vector<std::pair<DISPID, std::string>> named;  // named string arguments, in call order
  VARIANT *result = nullptr;                          // may be null
  std::string err;   // set by a handler that refuses: becomes the exception's description
  HRESULT code = 0;  // the refusal's error number (below); 0 stands for kRefused
  // Why the interlocking refused, or answered no (an Initiate that lit nothing, an exit not
  // lit), or left something undone (routes an Initiate could not light): what the member Why
  // answers after a refusal and what a recording writes beside the call. An error without it
  // is explained by its description.
  std::string why;
  bool declined = false;  // a "no" the call answered (not an error) that Why explains
};

// What the objects of one client share: its application object and every element object
// handed out through it, so that Why answers for that client's calls only.
struct Client {
  std::string why;  // the reason for its last call refused or answered no; "" before any
};

// What an object's handlers work on: the shared simulation and the element's number.
struct Target {
  std::shared_ptr<Simulator> sim;
  int number = 0;
  std::shared_ptr<Client> client;
};

typedef bool (*Handler)(Target &t, Invocation &call);

// One member as the object answers it: its description (members.h) and its handler.
struct Member {
  const char *name;
  DISPID id;
  MemberKind kind;
  const char *args;  // positional types of a method or get
  char putType;      // type a property put takes, 0 when it cannot be put
  Handler handler;
  const char *const *params = nullptr;  // named parameters (ids 1, 2, ...), null-terminated
};

// The members of one type of object. Its type id (nonzero, one per table) tells a client's
// runtime that two objects resolve every name alike.
struct MemberTable {
  const Member *members;
  size_t count;
  DWORD typeId;
  const IID *iid;      // the interface the type library describes the object by
  const char *object;  // what a recording calls the object: App, Signal, Track, ...
};

// A handler for the member of that name.
struct Binding {
  const char *member;
  Handler handler;
};

// The table of the described object `object` (members.h), each member with the handler
// bound to its name; a member without one answers DISP_E_MEMBERNOTFOUND (the automation
// tests hold that none is left so). Made once: the table lives as long as the program.
MemberTable BindMembers(const char *object, const Binding *bindings, size_t count, DWORD typeId,
                        const IID &iid);

const WORD kErrorCode = 1001;  // wCode of every exception the simulator raises

// The error number (scode) of a refusal, one per kind, so a script can tell them apart
// (VBScript's Err.Number, JScript's e.number). Listed in docs/qelma.md.
const HRESULT kNoLayout = (HRESULT)0x80040201L;   // no interlocking is loaded
const HRESULT kNoElement = (HRESULT)0x80040202L;  // no such element, train or relay
const HRESULT kBadLayout = (HRESULT)0x80040203L;  // a layout that cannot be read or is wrong
const HRESULT kRefused = (HRESULT)0x80040204L;    // the interlocking or the trains refuse it
const HRESULT kBadValue = (HRESULT)0x80040205L;   // a value out of its range or not a word known

// Where GetTypeInfo finds the description of an interface (a new reference, or null); set
// only once the type library is at hand. None (the default): no type information.
typedef ITypeInfo *(*TypeInfoSource)(const IID &iid);
void SetTypeInfoSource(TypeInfoSource source);

class DispatchObject : public RefCounted<IDispatch> {
 public:
  DispatchObject(const MemberTable &table, Target target);

  // Also as the dispatch interface the type library gives it: the same IDispatch.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(table_.iid && riid == *table_.iid ? IID_IDispatch : riid, IID_IDispatch, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID,
                                          DISPID *ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS *params,
                                   VARIANT *result, EXCEPINFO *excep, UINT *argErr) override;
  DWORD typeId() const { return table_.typeId; }
  const MemberTable &table() const { return table_; }

 private:
  const Member *Find(DISPID id) const;
  MemberTable table_;
  Target target_;
};

// Text conversions between the wire's UTF-16 and the model's UTF-8.
std::string Narrow(const OLECHAR *s, size_t len);
BSTR BstrFromUtf8(const std::string &s);

// A member's positional argument types, required and optional, without the bar between.
std::string ArgTypes(const Member &m);

// The error number of a failed element lookup: no layout, or no such element.
HRESULT LookupError(const Simulator &sim);

// Result setters; each does nothing when the caller passed no result.
void SetBool(VARIANT *v, bool b);
void SetString(VARIANT *v, const std::string &s);
void SetFloat(VARIANT *v, float f);
void SetDispatch(VARIANT *v, IDispatch *d);
void SetLong(VARIANT *v, LONG n);

}  // namespace sim

#endif  // SIM_AUTOMATION_DISPATCH_H
