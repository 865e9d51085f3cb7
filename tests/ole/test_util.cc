/*
 * Turns recorded call arguments into "TYPE:value" texts, in recorded order, so that tests can
 * compare whole argument lists as strings. A type without a case of its own shows only its number,
 * such as "VT0" for VT_EMPTY.
 */
#include "tests/ole/test_util.h"

#include <sstream>

std::string Describe(const ArgRecord &arg) {
  std::ostringstream s;
  switch (arg.vt) {
    case VT_BSTR:
      s << "BSTR:" << arg.text;
      break;
    case VT_I4:
      s << "I4:" << arg.i4;
      break;
    case VT_BOOL:
      s << "BOOL:" << arg.rawBool;
      break;
    case VT_R8:
      s << "R8:" << arg.r8;
      break;
    case VT_BYREF | VT_I4:
      s << "I4REF:" << arg.i4;
      break;
    default:
      s << "VT" << arg.vt;
  }
  return s.str();
}

std::vector<std::string> DescribeArgs(const InvokeRecord &record) {
  std::vector<std::string> out;
  for (const ArgRecord &a : record.args) out.push_back(Describe(a));
  return out;
}
