/*
 * Checks the conversion between class ids and their braced text in both directions. One sample id
 * ties the tests together: it is parsed from text in either letter case, used to show that a
 * failed parse leaves the output alone, and written out and read back. Parsing is strict, so a
 * near miss such as a blank or a missing dash is refused as a whole.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

// The first three fields are numbers written whole, while the last eight bytes appear in order,
// with a dash after the second. All the bytes differ, so a swapped pair would show.
const GUID kSample = {0x12AB34CD, 0x5E6F, 0x0A1B, {0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82, 0x93}};

TEST(ClsidFromString, ReadsBracedFormInEitherCase) {
  for (const char16_t *text :
       {u"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}", u"{12ab34cd-5e6f-0a1b-2c3d-4e5f60718293}"}) {
    CLSID id = {};
    EXPECT_EQ(CLSIDFromString(text, &id), S_OK);
    EXPECT_TRUE(IsEqualGUID(id, kSample));
  }
  CLSID id;
  EXPECT_EQ(CLSIDFromString(u"{00020400-0000-0000-C000-000000000046}", &id), S_OK);
  EXPECT_EQ(id, IID_IDispatch);
}

TEST(ClsidFromString, RefusesEverythingElse) {
  const char16_t *bad[] = {
      u"",
      u"12AB34CD-5E6F-0A1B-2C3D-4E5F60718293",     // no braces
      u"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293",    // no closing brace
      u"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}x",  // trailing text
      u"{12AB34CD-5E6F-0A1B-2C3D-4E5F6071829}",    // short last group
      u"{12AB34CD-5E6F-0A1B-2C3D-4E5F607182933}",  // long last group
      u"{12AB34CD5E6F-0A1B-2C3D-4E5F60718293}",    // missing dash
      u"{12AB34CD-5E6F-0A1B-2C3D4E5F60718293}",    // missing dash in the last pair
      u"{12AB34CG-5E6F-0A1B-2C3D-4E5F60718293}",   // not hex
      u"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293 }",  // blank
      u"{ 12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}",
      u"QELMA.Application.1",
      u"{",
  };
  for (const char16_t *text : bad) {
    CLSID id = kSample;
    EXPECT_EQ(CLSIDFromString(text, &id), CO_E_CLASSSTRING)
        << std::string(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_EQ(id, kSample);  // untouched on failure
  }
  CLSID id;
  // A null text gets the same error as a malformed one.
  EXPECT_EQ(CLSIDFromString(nullptr, &id), CO_E_CLASSSTRING);
}

TEST(StringFromGuid2, WritesUpperCaseBracedForm) {
  // 38 characters for the braces, dashes and 32 digits, plus the terminator; the returned count
  // includes that terminator.
  OLECHAR buf[39];
  EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}");
  CLSID back;
  EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
  EXPECT_EQ(back, kSample);

  // One unit too few gives 0, not a shortened text.
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
}

}  // namespace
