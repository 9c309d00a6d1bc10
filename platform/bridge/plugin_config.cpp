/*
 * Typed lookups in a plugin's section, which the constructor guarantees to be an object; a value
 * of the wrong type is treated like a missing key, without conversion.
 */
#include "platform/bridge/plugin_config.h"

namespace platform {

bool PluginConfig::getBoolean(const std::string& key, bool fallback) const {
  auto it = section_.find(key);
  if (it == section_.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

std::optional<std::string> PluginConfig::getString(const std::string& key) const {
  auto it = section_.find(key);
  if (it == section_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Json> PluginConfig::getArray(const std::string& key) const {
  auto it = section_.find(key);
  if (it == section_.end() || !it->is_array()) return std::nullopt;
  return *it;
}

std::optional<std::vector<std::string>> PluginConfig::getStringArray(const std::string& key) const {
  auto array = getArray(key);
  if (!array) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *array) {
    // One element of another type voids the whole list: ["a", 1] gives nothing, not ["a"]. An
    // empty array gives an empty list.
    if (!element.is_string()) return std::nullopt;
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace platform
