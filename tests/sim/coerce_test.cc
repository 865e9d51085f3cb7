// Argument conversion by automation's rules: what each type letter takes and what it refuses.
#include "sim/automation/coerce.h"

#include "tests/sim/automation_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simtest {
namespace {

// The payload goes in through llVal, and the narrower members of the union share its low bytes, so
// one helper serves several types: Of(VT_I2, -1) reads back as iVal -1. A VT_CY payload counts
// ten-thousandths, so 125000 is 12.5, which rounds to the even 12.
VARIANT Of(VARTYPE vt, LONGLONG bits) {
  VARIANT x;
  VariantInit(&x);
  x.vt = vt;
  x.llVal = bits;
  return x;
}
VARIANT R4(float f) {
  VARIANT x = Of(VT_R4, 0);
  x.fltVal = f;
  return x;
}

TEST(Coerce, WholeNumbersFromAnyNumericTypeAndNumericStrings) {
  SHORT i2 = 12;
  VARIANT byRefI2 = Of(VT_BYREF | VT_I2, 0);
  byRefI2.piVal = &i2;
  // Both must outlive the table, whose RefVar rows only point at them.
  VARIANT inner = I4(14), innerText = Str(" 16 ");
  struct Case {
    VARIANT v;
    HRESULT hr;
    LONG i;
  } cases[] = {
      {I4(12), S_OK, 12},
      {Of(VT_I2, 12), S_OK, 12},
      {Of(VT_UI1, 200), S_OK, 200},
      {Of(VT_I8, 7), S_OK, 7},
      {R8(12.4), S_OK, 12},
      {R8(12.5), S_OK, 12},  // half to even, as VariantChangeType rounds
      {R8(13.5), S_OK, 14},
      {R4(-2.5f), S_OK, -2},
      {Of(VT_CY, 125000), S_OK, 12},
      {Bool(true), S_OK, -1},
      {Of(VT_EMPTY, 0), S_OK, 0},
      {Str("12"), S_OK, 12},
      {Str(" 12 "), S_OK, 12},
      {Str("1.2e1"), S_OK, 12},
      {Str("&H1F"), S_OK, 31},
      {byRefI2, S_OK, 12},
      {RefVar(&inner), S_OK, 14},
      {RefVar(&innerText), S_OK, 16},
      {Str("twelve"), DISP_E_TYPEMISMATCH, 0},
      {Str(""), DISP_E_TYPEMISMATCH, 0},
      {Str("12x"), DISP_E_TYPEMISMATCH, 0},
      {Null(), DISP_E_TYPEMISMATCH, 0},
      {R8(3e9), DISP_E_OVERFLOW, 0},
      {Of(VT_I8, 1LL << 40), DISP_E_OVERFLOW, 0},
  };
  for (Case &c : cases) {
    sim::Value out;
    EXPECT_EQ(sim::CoerceArg(c.v, 'I', &out), c.hr) << c.v.vt;
    // The number column of a refused row is a filler: after a failure the result is not looked at.
    if (c.hr != S_OK) continue;
    EXPECT_EQ(out.i, c.i) << c.v.vt;
  }
  // The row that refers to innerText is not itself a VT_BSTR, so the loop below passes over it and
  // the string has to be freed here.
  VariantClear(&innerText);
  for (Case &c : cases)
    if (c.v.vt == VT_BSTR) VariantClear(&c.v);
}

// R8(0.5) as 'B' is true although it would round to 0 as a whole number, so truth is decided on
// the unrounded value.
TEST(Coerce, BooleansStringsAndReals) {
  struct Case {
    VARIANT v;
    char type;
    HRESULT hr;
    bool b;
    const char *s;
    double d;
  } cases[] = {
      {Bool(true), 'B', S_OK, true, "", 0},
      {I4(0), 'B', S_OK, false, "", 0},
      {Of(VT_I2, -1), 'B', S_OK, true, "", 0},
      {R8(0.5), 'B', S_OK, true, "", 0},
      {Str("True"), 'B', S_OK, true, "", 0},
      {Str("false"), 'B', S_OK, false, "", 0},
      {Str("1"), 'B', S_OK, true, "", 0},
      {Str("yes"), 'B', DISP_E_TYPEMISMATCH, false, "", 0},
      {Str("12HR"), 'S', S_OK, false, "12HR", 0},
      {I4(12), 'S', S_OK, false, "12", 0},
      {R8(15.25), 'S', S_OK, false, "15.25", 0},
      {Bool(false), 'S', S_OK, false, "False", 0},
      {Of(VT_EMPTY, 0), 'S', S_OK, false, "", 0},
      {Null(), 'S', DISP_E_TYPEMISMATCH, false, "", 0},
      {Str("15"), 'D', S_OK, false, "", 15},
      {I4(7), 'D', S_OK, false, "", 7},
      {R4(2.5f), 'D', S_OK, false, "", 2.5},
      {Str("fast"), 'D', DISP_E_TYPEMISMATCH, false, "", 0},
  };
  for (Case &c : cases) {
    sim::Value out;
    EXPECT_EQ(sim::CoerceArg(c.v, c.type, &out), c.hr) << c.type << " " << c.v.vt;
    if (c.hr != S_OK) continue;
    // All three fields are compared whatever the type letter, so a conversion must also leave the
    // other fields at their defaults. I4(12) as 'S' gives "12" with b still false and d still 0.
    EXPECT_EQ(out.b, c.b) << c.type << " " << c.v.vt;
    EXPECT_EQ(out.s, c.s) << c.type << " " << c.v.vt;
    EXPECT_EQ(out.d, c.d) << c.type << " " << c.v.vt;
  }
  for (Case &c : cases)
    if (c.v.vt == VT_BSTR) VariantClear(&c.v);
}

TEST(Coerce, AnOmittedArgumentIsNotFound) {
  // VT_ERROR holding DISP_E_PARAMNOTFOUND is how automation passes an argument the caller left
  // out. It must come back as that same code for each letter, not as a type mismatch.
  VARIANT missing = Of(VT_ERROR, 0);
  missing.scode = DISP_E_PARAMNOTFOUND;
  for (char type : {'I', 'B', 'S', 'D', 'R'}) {
    sim::Value out;
    EXPECT_EQ(sim::CoerceArg(missing, type, &out), DISP_E_PARAMNOTFOUND) << type;
  }
}

// The types the documents list as refused, for every kind of argument, plain and by reference.
TEST(Coerce, TheRefusedTypesAreATypeMismatch) {
  for (VARTYPE vt : {VARTYPE(VT_NULL), VARTYPE(VT_DECIMAL), VARTYPE(VT_DISPATCH),
                     VARTYPE(VT_UNKNOWN), VARTYPE(VT_ARRAY | VT_I4)}) {
    VARIANT plain = Of(vt, 0);
    VARIANT byRef = Of(VARTYPE(VT_BYREF | vt), 0);
    LONGLONG cell[2] = {12, 0};
    byRef.byref = cell;
    for (char type : {'I', 'B', 'S', 'D'}) {
      sim::Value out;
      EXPECT_EQ(sim::CoerceArg(plain, type, &out), DISP_E_TYPEMISMATCH) << type << " " << vt;
      EXPECT_EQ(sim::CoerceArg(byRef, type, &out), DISP_E_TYPEMISMATCH) << type << " " << vt;
    }
  }
}

TEST(Coerce, ANumberCellIsALongOrAVariantByReference) {
  LONG l = 0;
  VARIANT byRefI4 = Of(VT_BYREF | VT_I4, 0);
  byRefI4.plVal = &l;
  VARIANT var = Str("old");  // whatever the variable held goes
  VARIANT byRefVar = RefVar(&var);
  sim::Value a, b, c;
  ASSERT_EQ(sim::CoerceArg(byRefI4, 'R', &a), S_OK);
  ASSERT_EQ(sim::CoerceArg(byRefVar, 'R', &b), S_OK);
  // Coercion to 'R' only remembers where the number goes; this call writes it. The variant case
  // replaces the string with a VT_I4, so var needs no clearing at the end.
  sim::StoreNumber(a, 7);
  sim::StoreNumber(b, 8);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(var.vt, VT_I4);
  EXPECT_EQ(var.lVal, 8);
  // A number passed by value leaves no place to write the answer, so it is refused.
  EXPECT_EQ(sim::CoerceArg(I4(3), 'R', &c), DISP_E_TYPEMISMATCH);
}

}  // namespace
}  // namespace simtest
