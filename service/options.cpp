/*
 * Looks up a key in the dictionary, treating a non-string value as absent.
 */
#include "service/options.h"

namespace service {

std::optional<std::string> Options::value(const std::string& key) const {
  auto it = dictionary.find(key);
  if (it == dictionary.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace service
