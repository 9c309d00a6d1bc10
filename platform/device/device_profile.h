// The device profile: a JSON object that scripts what the device's own facilities answer, so tests
// and scripted demos run without a person. One key per provider sign-in sheet ("apple", "google",
// "facebook", "gameCenter"); a key that is present answers that provider at once, a key that is
// absent leaves the answer to the person in front of the sheet. Keys the app does not know are kept
// in the document and otherwise ignored.
//
// The app reads the profile from `--device FILE` at start and replaces it through
// `POST /system/device`; the stand-ins read the current one from `DeviceProfile::current()`.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace platform {

// One provider's answer: the outcome and the account fields given with it (types checked). The
// same shape comes from the profile and from the page's answer to a sheet.
struct ProviderAnswer {
  std::string outcome;
  Json fields = Json::object();  // the given text fields and "code"

  std::optional<std::string> text(std::string_view key) const;
  std::string text(std::string_view key, std::string_view fallback) const;
  std::optional<std::int64_t> code() const;
};

// The providers the profile knows, with the key each has in the profile.
enum class SheetProvider { kApple, kGoogle, kFacebook, kGameCenter };
std::string_view profileKey(SheetProvider provider);
// The provider's name as the sheet shows it ("Apple", "Google", "Facebook", "Game Center").
std::string_view displayName(SheetProvider provider);

// The provider's answer read from `value`, or what is wrong with it.
using ProviderAnswerReading = Result<ProviderAnswer, std::string>;
ProviderAnswerReading readProviderAnswer(SheetProvider provider, const Json& value);

struct DeviceProfile {
  std::optional<ProviderAnswer> apple;
  std::optional<ProviderAnswer> google;
  std::optional<ProviderAnswer> facebook;
  std::optional<ProviderAnswer> gameCenter;
  Json document = Json::object();  // the whole profile as given

  const std::optional<ProviderAnswer>& answerFor(SheetProvider provider) const;

  // The profile in effect (empty until one is set). Safe from any thread.
  static DeviceProfile current();
  static void setCurrent(DeviceProfile profile);
};

// Largest profile text and deepest nesting accepted.
inline constexpr std::size_t kMaxDeviceProfileBytes = 256 * 1024;
inline constexpr int kMaxDeviceProfileDepth = 16;

// A profile from its JSON text, or a message saying what is wrong with it.
using DeviceProfileReading = Result<DeviceProfile, std::string>;
DeviceProfileReading parseDeviceProfile(std::string_view text);
// A profile from the file at `path` (the `--device` flag), or a message.
DeviceProfileReading readDeviceProfileFile(const std::string& path);

}  // namespace platform
