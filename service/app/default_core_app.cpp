/*
 * Loads the app's service options from a property list in the main bundle, checks the options it
 * is configured with, and turns them into one authentication client. Configuring runs in a fixed
 * order: the bundle identifiers are compared, which only logs, then the app ID is checked, which
 * can stop it, and then the client factory runs with the mutex released. The mutex guards the
 * state that changes after construction. A rejected app ID leaves the object unconfigured, so a
 * later call may try again, while a call after an accepted one is refused.
 */
#include "service/app/default_core_app.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <vector>

#include "platform/log/log.h"

namespace service {
namespace {

constexpr char kCouldNotLocate[] = "Could not locate configuration file: '%@.%@'.";
constexpr char kNotADictionary[] = "The configuration file is not a dictionary: '%@.%@'.";
// The four marks take, in this order, file name, file type, expected bundle ID and console
// address. The same holds for the app ID message below, so a reworded text must keep the order or
// change its call too.
constexpr char kBundleIdInconsistent[] =
    "The project's Bundle ID is inconsistent with either the Bundle ID in '%@.%@', or the Bundle "
    "ID in the options if you are using a customized options. To ensure that everything can be "
    "configured correctly, you may need to make the Bundle IDs consistent. To continue with this "
    "plist file, you may change your app's bundle identifier to '%@'. Or you can download a new "
    "configuration file that matches your bundle identifier from %@ and replace the current one.";
constexpr char kInvalidAppId[] =
    "The GOOGLE_APP_ID either in the plist file '%@.%@' or the one set in the customized options "
    "is invalid. If you are using the plist file, use the iOS version of bundle identifier to "
    "download the file, and do not manually edit the GOOGLE_APP_ID. You may change your app's "
    "bundle identifier to '%@'. Or you can download a new configuration file that matches your "
    "bundle identifier from %@ and replace the current one.";
constexpr char kUnknownAppIdVersion[] = "Unknown GOOGLE_APP_ID version: %@";
constexpr char kConfigurationFails[] =
    "Configuration fails. It may be caused by an invalid GOOGLE_APP_ID in GoogleService-Info.plist "
    "or set in the customized options.";

// Fills each "%@" of `format` with the next of `values`.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values) {
  // Only `format` is scanned, so a "%@" inside an inserted value stays as it is. Marks left over
  // once the values run out are copied unchanged, and surplus values are ignored.
  std::string text;
  auto value = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' &&
        value != values.end()) {
      text += *value++;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

void logCore(std::string_view messageCode, const std::string& message,
             platform::logging::Level level = platform::logging::Level::kError) {
  platform::logging::Log::shared().write(level,
                                         "[core][" + std::string(messageCode) + "] " + message);
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether `text` is one or more characters of the class.
bool allOf(std::string_view text, bool (*isClass)(char)) {
  // `std::all_of` is true for an empty range, hence the separate test: without it an ID with an
  // empty part, such as "1:12:ios:", would pass.
  return !text.empty() && std::all_of(text.begin(), text.end(), isClass);
}

// Keeps empty parts: "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

// For example, "1:123:ios:ab12" is valid, "1:123:web:ab12" is not, and "2:x" is valid with "2"
// reported as unknown version, its remaining parts unchecked. An empty ID has no colon and fails,
// which is how `configure` rejects options without one.
GoogleAppIdCheck checkGoogleAppId(std::string_view appId) {
  const auto colon = appId.find(':');
  if (colon == std::string_view::npos) return {};
  const auto version = appId.substr(0, colon);
  if (!allOf(version, isDecimalDigit)) return {};
  if (version != "1") return {true, std::string(version)};
  const auto parts = split(appId, ':');
  const bool valid = parts.size() == 4 && allOf(parts[1], isDecimalDigit) && parts[2] == "ios" &&
                     allOf(parts[3], isHexDigit);
  return {valid, std::nullopt};
}

DefaultCoreApp::DefaultCoreApp(std::shared_ptr<const platform::Bundle> mainBundle,
                               ClientFactory clientFactory, CoreAppSettings settings)
    : mainBundle_(mainBundle ? std::move(mainBundle) : std::make_shared<const platform::Bundle>()),
      clientFactory_(std::move(clientFactory)),
      settings_(std::move(settings)) {}

DefaultCoreApp::~DefaultCoreApp() = default;

bool DefaultCoreApp::hasDefaultApp() const {
  std::lock_guard lock(mutex_);
  return configured_;
}

std::optional<Options> DefaultCoreApp::defaultOptions() {
  std::lock_guard lock(mutex_);
  if (optionsBuilt_) return defaultOptions_;
  // Set before the file is read, so a failed read is remembered as well: later calls return
  // nothing without reading or logging again.
  optionsBuilt_ = true;
  auto path = mainBundle_->pathForResource(kConfigurationFileName, kConfigurationFileType);
  if (!path) {
    logCore("I-COR000012", fill(kCouldNotLocate, {kConfigurationFileName, kConfigurationFileType}));
    return std::nullopt;
  }
  auto dictionary = platform::readPropertyList(*path);
  if (!dictionary || !dictionary->is_object()) {
    logCore("I-COR000011", fill(kNotADictionary, {kConfigurationFileName, kConfigurationFileType}));
    return std::nullopt;
  }
  defaultOptions_ = Options{std::move(*dictionary)};
  return defaultOptions_;
}

Outcome<void> DefaultCoreApp::configure(const Options& options) {
  {
    std::lock_guard lock(mutex_);
    if (configured_) {
      return Outcome<void>::failure(Error::other("The default app has already been configured."));
    }
    // A mismatch is only logged; the result of `configure` depends on the app ID alone.
    checkBundleId(options);
    const auto check = checkGoogleAppId(options.googleAppId().value_or(""));
    if (check.unknownVersion)
      logCore("I-COR000010", fill(kUnknownAppIdVersion, {*check.unknownVersion}),
              platform::logging::Level::kInfo);
    if (!check.valid) {
      logCore("I-COR000009",
              fill(kInvalidAppId, {kConfigurationFileName, kConfigurationFileType,
                                   expectedBundleId(options), settings_.consoleAddress}));
      return Outcome<void>::failure(Error::other(kConfigurationFails));
    }
    // Set in the same locked section as the test above, so of two simultaneous calls just one goes
    // on to create a client. From here until the factory returns, `hasDefaultApp` is true while
    // `auth` still gives null.
    configured_ = true;
    options_ = options;
  }
  // Created outside the lock: the client may ask this app for its options while it starts.
  std::unique_ptr<AuthClient> client;
  try {
    if (clientFactory_) client = clientFactory_(options);
  } catch (const std::exception& error) {
    // A throwing factory does not undo the configuration: the call still succeeds and `auth` stays
    // null.
    platform::logging::error(
        std::string("[core] The authentication client could not be created: ") + error.what());
  }
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
  return Outcome<void>::success();
}

AuthClient* DefaultCoreApp::auth() {
  std::lock_guard lock(mutex_);
  // The pointer is borrowed from `client_`, which keeps ownership.
  return client_.get();
}

std::optional<Options> DefaultCoreApp::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void DefaultCoreApp::checkBundleId(const Options& options) const {
  const auto expected = options.bundleId();
  if (!expected) return;
  const auto actual = mainBundle_->bundleIdentifier();
  if (actual) {
    if (*actual == *expected) return;
    // An app extension's identifier adds one part to its app's.
    const bool isExtension = mainBundle_->bundlePath().extension() == ".appex";
    const auto lastDot = actual->rfind('.');
    // Within an ".appex" bundle, "com.example.app.share" is cut at its last dot and matches an
    // expected "com.example.app". Exactly one extra part is accepted, and outside an extension
    // none.
    if (isExtension && lastDot != std::string::npos && actual->substr(0, lastDot) == *expected) {
      return;
    }
  }
  logCore("I-COR000008",
          fill(kBundleIdInconsistent, {kConfigurationFileName, kConfigurationFileType, *expected,
                                       settings_.consoleAddress}));
}

// Supplies text for the invalid app ID message: the identifier in the options comes first, then
// the bundle's own, then an empty string.
std::string DefaultCoreApp::expectedBundleId(const Options& options) const {
  if (auto expected = options.bundleId()) return *expected;
  return mainBundle_->bundleIdentifier().value_or("");
}

}  // namespace service
