// The app's default application at the authentication service: its options come from the main
// bundle's service configuration file, "GoogleService-Info.plist", read once per run; configuring
// checks the file's bundle ID and app ID, logging what is wrong, and creates the authentication
// client from the options.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bundle.h"
#include "service/app/core_app.h"

namespace service {

inline constexpr char kConfigurationFileName[] = "GoogleService-Info";
inline constexpr char kConfigurationFileType[] = "plist";

struct CoreAppSettings {
  // The service's console, where a developer downloads a new configuration file; quoted in the
  // log lines about a file that does not match the app.
  std::string consoleAddress = "https://console.firebase.google.com/";
};

// What the app ID check found. An app ID of another version than 1 passes, and its version is
// reported.
struct GoogleAppIdCheck {
  bool valid = false;
  std::optional<std::string> unknownVersion;
};
GoogleAppIdCheck checkGoogleAppId(std::string_view appId);

class DefaultCoreApp : public CoreApp {
 public:
  using ClientFactory = std::function<std::unique_ptr<AuthClient>(const Options& options)>;

  // `clientFactory` creates the authentication client when the app is configured; it may give
  // none (then `auth()` stays null).
  DefaultCoreApp(std::shared_ptr<const platform::Bundle> mainBundle, ClientFactory clientFactory,
                 CoreAppSettings settings = {});
  ~DefaultCoreApp() override;

  bool hasDefaultApp() const override;
  std::optional<Options> defaultOptions() override;
  Outcome<void> configure(const Options& options) override;
  AuthClient* auth() override;

  // The options the default application was configured with.
  std::optional<Options> options() const;

 private:
  void checkBundleId(const Options& options) const;
  std::string expectedBundleId(const Options& options) const;

  std::shared_ptr<const platform::Bundle> mainBundle_;
  ClientFactory clientFactory_;
  CoreAppSettings settings_;

  mutable std::mutex mutex_;
  bool optionsBuilt_ = false;
  std::optional<Options> defaultOptions_;
  bool configured_ = false;
  std::optional<Options> options_;
  std::unique_ptr<AuthClient> client_;
};

}  // namespace service
