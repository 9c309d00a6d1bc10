// Reading the `scopes` option the Google and Facebook flows share.
#pragma once

#include <string>
#include <vector>

#include "platform/bridge/plugin_call.h"

namespace plugin {

// The strings of the array option `key`, in the page's order; empty when it is absent or not an
// array. Entries that are not strings are skipped.
inline std::vector<std::string> stringsOption(const platform::PluginCall& call,
                                              const std::string& key) {
  std::vector<std::string> strings;
  auto it = call.options().find(key);
  if (it == call.options().end() || !it->is_array()) return strings;
  for (const auto& entry : *it) {
    if (entry.is_string()) strings.push_back(entry.get<std::string>());
  }
  return strings;
}

}  // namespace plugin
