#include "tools/explore/state_keys.h"

#include <algorithm>
#include <cstdio>

namespace explore {

const char kStateKeysFile[] = "states.keys";

bool WriteStateKeys(std::vector<uint64_t> keys, const std::string &path) {
  std::sort(keys.begin(), keys.end());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(keys.data(), sizeof(uint64_t), keys.size(), f) == keys.size();
  return fclose(f) == 0 && ok;
}

bool ReadStateKeys(const std::string &path, std::vector<uint64_t> *keys) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint64_t block[4096];
  size_t n = 0, bytes = 0;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    bytes += n;
    if (n % sizeof(uint64_t) != 0) break;
    keys->insert(keys->end(), block, block + n / sizeof(uint64_t));
  }
  bool ok = !ferror(f) && bytes % sizeof(uint64_t) == 0;
  fclose(f);
  return ok;
}

}  // namespace explore
