// OLE initialisation, counted per process: the last OleUninitialize drops every connection and
// frees the proxies still held.
#include "platform/com/transport.h"

#include <mutex>

namespace {
std::mutex g_initMu;
int g_initCount = 0;
}  // namespace

HRESULT OleInitialize(LPVOID) {
  std::lock_guard<std::mutex> lock(g_initMu);
  return ++g_initCount == 1 ? S_OK : S_FALSE;
}

void OleUninitialize(void) {
  std::lock_guard<std::mutex> lock(g_initMu);
  if (g_initCount == 0) return;
  if (--g_initCount == 0) ComDropAllConnections();
}

bool ComInitialized() {
  std::lock_guard<std::mutex> lock(g_initMu);
  return g_initCount > 0;
}
