// A plugin's section of the bridge configuration (the "plugins" object of the bundle's bridge
// configuration file, keyed by the plugin's jsName), with the bridge's typed getters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace platform {

class PluginConfig {
 public:
  PluginConfig() = default;
  explicit PluginConfig(Json section) : section_(section.is_object() ? std::move(section) : Json::object()) {}

  bool getBoolean(const std::string& key, bool fallback) const;
  std::optional<std::string> getString(const std::string& key) const;
  // The key's value when it is an array.
  std::optional<Json> getArray(const std::string& key) const;
  // The key's value when it is an array whose every element is a string.
  std::optional<std::vector<std::string>> getStringArray(const std::string& key) const;

  const Json& section() const { return section_; }

 private:
  Json section_ = Json::object();
};

}  // namespace platform
