// Relay names the loaded junction has no relay for, and the one error each gets: the model's
// unit test reads them directly, the end-to-end test asks the running simulator through qelco.
#ifndef TESTS_RELAY_NAMES_H
#define TESTS_RELAY_NAMES_H

#include <vector>

namespace relay_names {

struct BadName {
  const char *name, *err;
};

inline const std::vector<BadName> &BadNames() {
  static const std::vector<BadName> names = {
      {"99HR", "No signal 99 in the loaded interlocking for relay 99HR"},
      {"7NWK", "No switch 7 in the loaded interlocking for relay 7NWK"},
      {"999TR", "No track 999 in the loaded interlocking for relay 999TR"},
      {"13NXR", "No exit light 13 in the loaded interlocking for relay 13NXR"},
      {"12XY", "No relay kind 'XY' in relay name 12XY"},
      {"HR", "Relay name 'HR' is not a number followed by letters, such as 12HR"},
      {"12", "Relay name '12' is not a number followed by letters, such as 12HR"},
      {"12H-R", "Relay name '12H-R' is not a number followed by letters, such as 12HR"},
      {"", "Relay name '' is not a number followed by letters, such as 12HR"},
      {"XYZ", "Relay name 'XYZ' is not a number followed by letters, such as 12HR"},
      {"12QQ", "No relay kind 'QQ' in relay name 12QQ"},
  };
  return names;
}

}  // namespace relay_names

#endif  // TESTS_RELAY_NAMES_H
