// What the running app tells the client about itself: the bundle's identity, versions, URL
// schemes and localizations, the device's languages and system, and the data folder that holds
// the keychain store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Bundle;
}

namespace service {

struct ClientEnvironment {
  std::optional<std::string> bundleIdentifier;
  std::string shortVersion;
  std::string buildVersion;
  std::string processName = "app";
  std::vector<std::string> preferredLocalizations;  // the bundle's; the first is Accept-Language
  std::vector<std::string> preferredLanguages;      // the device's; the first is the app language
  std::filesystem::path dataDirectory;              // holds the keychain store
  std::vector<std::string> urlSchemes;              // the bundle's registered URL schemes
  std::string deviceModel;
  std::string systemVersion;
  std::string hardwareTag = "sim";
};

ClientEnvironment clientEnvironmentOf(const platform::Bundle& bundle,
                                      const std::filesystem::path& dataFolder);

}  // namespace service
