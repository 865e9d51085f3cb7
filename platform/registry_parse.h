// The registry file's parser on its own, without files or locks (for the fuzz target).
#ifndef PLATFORM_REGISTRY_PARSE_H
#define PLATFORM_REGISTRY_PARSE_H

#include <string>

// True when `text` is a registry file the registry can read; then *normal (when given) is
// the text the registry would write back for it.
bool RegistryParseText(const std::string &text, std::string *normal);

#endif  // PLATFORM_REGISTRY_PARSE_H
