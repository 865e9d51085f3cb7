// Finding the simulator's class id in the registry, and the connection's failure reports.
#include "ole/client/server_class.h"

#include "ole/client/ole_app.h"
#include "platform/testing.h"
#include "tests/ole/temp_home.h"
#include "tests/ole/test_util.h"

#include <cerrno>

namespace {

// Header, key line and value line are joined to form registry.reg, each line ending in CR LF.
const char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";
const char kKey[] = "[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID]\r\n";
const char kClassId[] = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
// One report serves three of the lookup failures below as well as Connect.
const char kNotRegistered[] = "QELMA is not registered.  Invoke qelma32.exe /register\n";

// Runs the lookup under a capture, passing its result out through ok and returning what it
// printed.
Output Find(bool *ok, CLSID *clsid) {
  Capture capture;
  *ok = FindServerClassId(clsid);
  return capture.Finish();
}

TEST(FindServerClassId, ReadsTheClassId) {
  TempHome home;
  home.Write("registry.reg", std::string(kHeader) + kKey + "@=\"" + kClassId + "\"\r\n");
  CLSID clsid, expected;
  bool ok;
  Output o = Find(&ok, &clsid);
  EXPECT_TRUE(ok);
  // A successful lookup must print nothing.
  EXPECT_EQ(o.err, "");
  // Widens the ASCII text one character at a time; sizeof counts the terminating NUL, so 39 - 1
  // leaves the 38 characters of the id.
  std::u16string wide(kClassId, kClassId + sizeof kClassId - 1);
  ASSERT_EQ(CLSIDFromString(wide.c_str(), &expected), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, expected));
}

// Every way the lookup fails, and the one report each gives.
TEST(FindServerClassId, Failures) {
  // A complete, valid entry for the access-denied case, so that only the injected open error can
  // make that lookup fail.
  const std::string id = std::string(kKey) + "@=\"" + kClassId + "\"\r\n";
  const struct {
    const char *what;
    bool file;         // a registry file at all
    std::string body;  // what it holds after its header
    int openErrno;     // the error opening the registry meets, or 0
    std::string err;
  } cases[] = {
      {"key missing", true, "[HKEY_CLASSES_ROOT\\Other]\r\n@=\"x\"\r\n", 0, kNotRegistered},
      {"no registry file at all", false, "", 0, kNotRegistered},
      {"default value missing", true, std::string(kKey) + "\"Named\"=\"" + kClassId + "\"\r\n", 0,
       kNotRegistered},
      {"value longer than the buffer", true,
       std::string(kKey) + "@=\"" + std::string(150, 'A') + "\"\r\n", 0,
       "Error reading QELMA Class ID registry: " + TextOf(ERROR_MORE_DATA)},
      {"access denied", true, id, EACCES,
       "Error opening registry key: " + TextOf(ERROR_ACCESS_DENIED)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    // Without a file the new home stays empty, which is the case of no registry at all.
    if (c.file) home.Write("registry.reg", kHeader + c.body);
    // The injected error is global to the platform layer, so it is set back to 0 straight after
    // the lookup, before any check, and cannot reach the next case.
    PlatformTestSetRegistryOpenErrno(c.openErrno);
    CLSID clsid;
    bool ok;
    Output o = Find(&ok, &clsid);
    PlatformTestSetRegistryOpenErrno(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(Connect, NotRegistered) {
  TempHome home;
  Capture capture;
  {
    // The inner scope destroys app while output is still captured, so anything its destructor
    // printed would also break the exact comparison below.
    OleApp app;
    EXPECT_FALSE(app.Connect());
    EXPECT_EQ(app.dispatch, nullptr);
  }
  EXPECT_EQ(capture.Finish().err, kNotRegistered);
}

// The registry holds a class id but no server stands behind it: the lookup succeeds and Connect
// fails one step later, when it creates the object.
TEST(Connect, ClassWithoutServerIsACreationFailure) {
  TempHome home;
  home.Write("registry.reg", std::string(kHeader) + kKey + "@=\"" + kClassId + "\"\r\n");
  Capture capture;
  HRESULT expected = REGDB_E_CLASSNOTREG;
  {
    OleApp app;
    EXPECT_FALSE(app.Connect());
  }
  EXPECT_EQ(capture.Finish().err, "CoCreateInstance QELMA failed: " + TextOf(expected) + "\n");
}

}  // namespace
