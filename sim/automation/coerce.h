// Argument conversion as automation servers do it (the rules of VariantChangeType): a member
// that takes a number also takes any numeric type, a Boolean and a numeric string; one that
// takes a Boolean also takes a number and "True"/"False"; one that takes a string also takes
// a number. A by-reference argument is read through, a VARIANT by reference too. Scripting
// languages depend on this: VBScript passes a variable as VT_BYREF|VT_VARIANT and a loop
// counter as VT_I2, JScript a number as VT_I4 or VT_R8.
#ifndef SIM_AUTOMATION_COERCE_H
#define SIM_AUTOMATION_COERCE_H

#include "platform/win32.h"

#include <string>

namespace sim {

// A converted argument.
struct Value {
  LONG i = 0;
  bool b = false;
  double d = 0;
  std::string s;
  LONG *ref = nullptr;        // a VT_BYREF|VT_I4 cell
  VARIANT *refVar = nullptr;  // a VT_BYREF|VT_VARIANT cell
};

// Converts `v` to the type letter (I VT_I4, B VT_BOOL, S VT_BSTR, D VT_R8, R a by-reference
// whole-number cell). S_OK; DISP_E_TYPEMISMATCH when the value has no such reading;
// DISP_E_OVERFLOW when a number does not fit; DISP_E_PARAMNOTFOUND for the placeholder of
// an argument left out (VT_ERROR holding DISP_E_PARAMNOTFOUND).
HRESULT CoerceArg(const VARIANT &v, char type, Value *out);

// Stores a whole number in a by-reference cell that CoerceArg accepted for 'R'.
void StoreNumber(const Value &cell, LONG n);

}  // namespace sim

#endif  // SIM_AUTOMATION_COERCE_H
