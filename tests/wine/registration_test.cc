// The registry entries of qelma.exe /register and /unregister (the class, its prog id and its
// type library), read in the Windows registry itself. The program runs from a folder with a blank
// in its name, which the quoted LocalServer32 command line must survive.
#include "tests/wine/wine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>

namespace {

const char kClsid[] = "{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}";
const char kLibid[] = "{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F0}";

// The default value of a key, as `reg query KEY /ve` prints it.
std::string DefaultValue(const wine::Prefix &prefix, const std::string &key) {
  std::smatch m;
  std::string out = prefix.Reg({"query", key, "/ve"});
  static const std::regex kValue("REG_SZ *([^\n]*)");
  return std::regex_search(out, m, kValue) ? m[1].str() : "";
}

TEST(WineRegistration, RegisterWritesAQuotedPathThatActivatesAndUnregisterRemovesIt) {
  wine::Prefix prefix;
  ASSERT_TRUE(prefix.ok());
  prefix.SetEnv("QELMA_CLOCK_SCALE=0");
  std::string folder = prefix.dir().substr(0, prefix.dir().rfind('/')) + "/with blank";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string qelma = folder + "/qelma.exe";
  std::ofstream(qelma, std::ios::binary) << e2e::ReadText(wine::WindowsProgram("qelma.exe"));
  const std::string classKey = std::string("HKCR\\CLSID\\") + kClsid;

  e2e::Result r = prefix.RunOwn(qelma, {"/register"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(DefaultValue(prefix, "HKCR\\QELMA.Application.1\\CLSID"), kClsid);
  EXPECT_EQ(DefaultValue(prefix, classKey + "\\LocalServer32"),
            "\"" + wine::WindowsPath(qelma) + "\"");

  // The type library built into qelma.exe: registered under its library id, named by the class.
  const std::string libKey = std::string("HKCR\\TypeLib\\") + kLibid;
  EXPECT_EQ(DefaultValue(prefix, classKey + "\\TypeLib"), kLibid);
  EXPECT_NE(prefix.Reg({"query", libKey + "\\1.0\\0\\win64", "/ve"}).find("with blank\\qelma.exe"),
            std::string::npos)
      << libKey << "\\1.0\\0\\win64 does not name qelma.exe";
  // Its interfaces, with the system's dispatch proxy, so a client may ask for one by its id.
  const std::string signalKey = "HKCR\\Interface\\{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F2}";
  EXPECT_EQ(DefaultValue(prefix, signalKey + "\\ProxyStubClsid32"),
            "{00020420-0000-0000-C000-000000000046}");

  // Status 2 would mean the activation failed; a started server logs its start.
  r = prefix.RunOwn(wine::WindowsProgram("qelco.exe"), {"relay", "12HR"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(prefix.SimulatorLog().find(" start, pid "), std::string::npos)
      << "no server start in %LOCALAPPDATA%\\QELMA\\qelma.log";
  prefix.RunOwn(wine::WindowsProgram("qelco.exe"), {"quit"});

  r = prefix.RunOwn(qelma, {"/unregister"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string &key :
       {std::string("HKCR\\QELMA.Application.1"), classKey, libKey, signalKey}) {
    int status = 0;
    prefix.Reg({"query", key}, &status);
    EXPECT_NE(status, 0) << key << " is still there";
  }
  // Removing what is not there is no error.
  r = prefix.RunOwn(qelma, {"/unregister"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
