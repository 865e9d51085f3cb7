// The registry at size: generates a registry file of about the size asked for (class entries
// of the kind /register writes, the one looked up last in the file), then times, in one
// process, the parse alone and freeing its result, a first read (open, parse, look up a key and its
// value), a read of the unchanged file (reused), and one change (read, apply, write back).
//   registry_bench BYTES        prints "name value" lines
#include "platform/registry_parse.h"
#include "platform/win32.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string Clsid(unsigned n) {
  char buf[64];
  snprintf(buf, sizeof buf, "{%08X-0000-4000-8000-%012X}", n, n);
  return buf;
}

std::string Generate(size_t bytes, std::string *lastKey) {
  std::string text = "Windows Registry Editor Version 5.00\n";
  unsigned n = 0;
  while (text.size() < bytes) {
    std::string clsid = Clsid(n);
    std::string progId = "Vendor.Program" + std::to_string(n) + ".1";
    text += "\n[HKEY_CLASSES_ROOT\\" + progId + "\\CLSID]\n@=\"" + clsid + "\"\n";
    text += "\n[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\LocalServer32]\n@=\"/opt/vendor/bin/prog" +
            std::to_string(n) + " -x\"\n\"Threading\"=dword:00000001\n";
    *lastKey = "CLSID\\" + clsid + "\\LocalServer32";
    n++;
  }
  return text;
}

bool Lookup(const std::string &key) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  char buf[256];
  DWORD size = sizeof buf, type = 0;
  LSTATUS st = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  return st == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char **argv) {
  size_t bytes = argc > 1 ? strtoull(argv[1], nullptr, 10) : 16u << 20;
  char dir[] = "/tmp/registry-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("OLE_HOME", dir, 1);
  std::string key;
  std::string text = Generate(bytes, &key);
  std::ofstream(std::string(dir) + "/registry.reg", std::ios::binary) << text;

  auto t0 = std::chrono::steady_clock::now();
  auto *contents = new registry::Contents;
  bool parsed = registry::Parse(text, contents);
  double parseMs = Since(t0);
  t0 = std::chrono::steady_clock::now();
  delete contents;
  double freeMs = Since(t0);
  t0 = std::chrono::steady_clock::now();
  bool first = Lookup(key);
  double firstMs = Since(t0);
  t0 = std::chrono::steady_clock::now();
  const int kReads = 100;
  bool again = true;
  for (int k = 0; k < kReads; k++) again = Lookup(key) && again;
  double againUs = Since(t0) * 1000 / kReads;
  t0 = std::chrono::steady_clock::now();
  LSTATUS set = RegSetKeyValueA(HKEY_CLASSES_ROOT, key.c_str(), "Extra", REG_SZ, "x", 2);
  double changeMs = Since(t0);

  printf("file_bytes %zu\n", text.size());
  printf("parse_ms %.1f\n", parseMs);
  printf("free_ms %.1f\n", freeMs);
  printf("first_read_ms %.1f\n", firstMs);
  printf("unchanged_read_us %.1f\n", againUs);
  printf("change_ms %.1f\n", changeMs);
  std::string cmd = "rm -rf '" + std::string(dir) + "'";
  if (system(cmd.c_str()) != 0) return 1;
  return parsed && first && again && set == ERROR_SUCCESS ? 0 : 1;
}
