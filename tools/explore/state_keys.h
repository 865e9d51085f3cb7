// The keys of the states a shard's search knew, written beside its report so that a merge of
// the shards counts a state that two of them reached once: the keys sorted, each as 8 bytes
// in the byte order of the machine that wrote them (the shards of one run share a machine
// type).
#ifndef TOOLS_EXPLORE_STATE_KEYS_H
#define TOOLS_EXPLORE_STATE_KEYS_H

#include <cstdint>
#include <string>
#include <vector>

namespace explore {

// The name of the file in a shard's output folder.
extern const char kStateKeysFile[];

bool WriteStateKeys(std::vector<uint64_t> keys, const std::string &path);
// Appends the keys in the file to *keys; false when it cannot be read whole.
bool ReadStateKeys(const std::string &path, std::vector<uint64_t> *keys);

}  // namespace explore

#endif  // TOOLS_EXPLORE_STATE_KEYS_H
