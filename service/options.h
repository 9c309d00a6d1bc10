// The project identity read from the bundle's service configuration file.
#pragma once

#include <optional>
#include <string>

#include "platform/json.h"

namespace service {

struct Options {
  platform::Json dictionary = platform::Json::object();  // every key of the file, as read

  std::optional<std::string> value(const std::string& key) const;
  std::optional<std::string> apiKey() const { return value("API_KEY"); }
  std::optional<std::string> googleAppId() const { return value("GOOGLE_APP_ID"); }
  std::optional<std::string> clientId() const { return value("CLIENT_ID"); }
  std::optional<std::string> bundleId() const { return value("BUNDLE_ID"); }
  std::optional<std::string> projectId() const { return value("PROJECT_ID"); }
};

}  // namespace service
