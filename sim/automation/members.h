// The one description of every automation member: the application object's and each
// element's, with what each member takes and answers. The simulator's objects bind a handler
// to each (application.cc, elements.cc); the type library (qelma.idl, written at build time by
// tools/typelib), the page's actions (sim/view/actions.cc), the fuzz targets' fake and the
// scenario made of a recording (tools/qelco-test/record_scenario.cc) are all read from here.
// Plain data with no dependencies, so a build for another system can compile it for the
// machine it builds on.
#ifndef SIM_AUTOMATION_MEMBERS_H
#define SIM_AUTOMATION_MEMBERS_H

#include <cstddef>

namespace sim {

// A method answers DISPATCH_METHOD; a property's get and a query (a method that changes
// nothing, such as a collection's item) answer DISPATCH_METHOD and DISPATCH_PROPERTYGET alike,
// as scripts call them either way (JScript's s.Aspect(), VBScript's app.Signal(12)). A recording
// leaves queries out (recorder.h).
enum class MemberKind { kMethod, kProperty, kQuery };

// Argument types, one letter each: I VT_I4, B VT_BOOL, S VT_BSTR, D VT_R8, R a by-reference
// whole-number cell (VT_BYREF|VT_I4 or VT_BYREF|VT_VARIANT). Each is converted as
// VariantChangeType converts (coerce.h). Letters after a '|' are optional arguments.
// Answers: 0 nothing, B VT_BOOL, S VT_BSTR, F VT_R4, I VT_I4, O an object.
struct MemberDescription {
  const char *name;
  int id;  // the dispatch id
  MemberKind kind;
  const char *args;  // positional types of a method or get
  char putType;      // type a property put takes, 0 when it cannot be put
  char answer;       // what a method or get answers
  // The parameters the type library names, one blank between: a method's positional ones
  // (only as many as are listed), or the one a property put takes.
  const char *names;
  const char *const *options;  // named arguments (ids 1, 2, ...), null-terminated; or null
  bool page;  // the live page may call it (docs/view.md): a method, or a property's put
  // The qelco command line a recorded call becomes (tools/qelco-test/record_scenario.cc), or
  // null when there is none: $n the element's number, $1 $2 ... the arguments (a put's value
  // is $1), $1{yes|no} the first of two words by a Boolean argument.
  const char *scenario;
  // What the command says when the call answers false (%s: the element's number, or the
  // call's word); "" when it says nothing more, null when a false answer is no refusal.
  const char *declined;
};

// One kind of object: what a recording calls it, its dispatch interface in the type library,
// and its members.
struct ObjectDescription {
  const char *object;    // App, Signal, ExitLight, Track, Switch, Train
  const char *typeName;  // its dispatch interface: QelmaApplication, QelmaSignal, ...
  const char *uuid;      // the interface's, as interfaces.h has it
  const char *help;
  const MemberDescription *members;
  size_t count;
};

// The application object first, then the element kinds in the order of ElementKind.
extern const ObjectDescription kObjectDescriptions[];
extern const size_t kObjectDescriptionCount;

// CREATETRAIN's and NewTrain's named options, in the order of their dispatch ids 1, 2, ...
extern const char *const kTrainOptions[];

// The type library's own identity and the class it describes.
extern const char kLibraryName[];
extern const char kLibraryUuid[];
extern const char kLibraryHelp[];
extern const char kClassName[];
extern const char kClassUuid[];
extern const char kClassHelp[];

// The object of that name (App, Signal, ...), or null.
const ObjectDescription *FindObjectDescription(const char *object);

// The member of that exact name, or null.
const MemberDescription *FindMemberDescription(const ObjectDescription &object, const char *name);

}  // namespace sim

#endif  // SIM_AUTOMATION_MEMBERS_H
