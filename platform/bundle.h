// The app bundle: a folder holding the app's information property list ("Info.plist"), its
// resources and its page. Gives the bundle's identifier, the URL schemes it registers, its
// preferred localizations, the whole info dictionary and resource lookup by name and type. A bundle
// whose Info.plist is missing or unreadable logs one line and has no identity; it never fails to
// load.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace platform {

// Reads an XML or binary property list and converts it to JSON: dictionaries become objects,
// arrays arrays, data values JSON binary, dates seconds since 1970-01-01T00:00:00Z (fraction kept),
// UIDs numbers. Nothing when the file cannot be read or is not a property list.
std::optional<Json> readPropertyList(const std::filesystem::path& path);
// The same for the bytes of a file: nothing when they are not a property list within the limits
// (1 MiB, 256 levels, 100,000 values, no NUL byte in a text).
std::optional<Json> parsePropertyList(std::string_view bytes);

class Bundle {
 public:
  // An empty bundle: no folder, no identity.
  Bundle() = default;

  // Reads the bundle in `folder`. A missing or malformed Info.plist gives one log line and a bundle
  // with an empty info dictionary.
  static Bundle atPath(const std::filesystem::path& folder);

  // The app's own bundle (an empty one until the app sets it at launch).
  static std::shared_ptr<const Bundle> main();
  static void setMain(std::shared_ptr<const Bundle> bundle);

  const std::filesystem::path& bundlePath() const { return folder_; }
  // "CFBundleIdentifier", when the info dictionary has it as a string.
  std::optional<std::string> bundleIdentifier() const;
  // Every scheme of every "CFBundleURLTypes" entry's "CFBundleURLSchemes", in file order.
  std::vector<std::string> urlSchemes() const;
  // The localizations the bundle holds ("CFBundleLocalizations" and its "*.lproj" folders).
  const std::vector<std::string>& localizations() const { return localizations_; }
  // The localization to use for the device's preferred languages (`platform::preferredLanguages`):
  // the bundle's localization for the first preferred language it has, else its development region
  // ("CFBundleDevelopmentRegion"); empty when it has neither.
  std::vector<std::string> preferredLocalizations() const;
  std::vector<std::string> preferredLocalizations(const std::vector<std::string>& languages) const;

  // The whole info dictionary (an empty object when Info.plist was missing or malformed).
  const Json& infoDictionary() const { return info_; }
  // A string value of the info dictionary.
  std::optional<std::string> infoString(const std::string& key) const;

  // The path of the resource file `name`.`type` in the bundle folder (`name` alone when `type` is
  // empty), when it exists as a regular file.
  std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                       const std::string& type) const;

 private:
  Bundle(std::filesystem::path folder, Json info);
  static std::vector<std::string> findLocalizations(const std::filesystem::path& folder,
                                                    const Json& info);

  std::filesystem::path folder_;
  Json info_ = Json::object();
  std::vector<std::string> localizations_;  // found once: a bundle does not change while it runs
};

}  // namespace platform
