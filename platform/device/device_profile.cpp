/*
 * Turns JSON text into a DeviceProfile and keeps the one in effect for the whole process. One
 * table of schemas drives the reading: for each provider it names the key, the outcomes and the
 * text fields that are accepted, and readProviderAnswer checks a JSON value against its row.
 * parseDeviceProfile runs that for each provider key present, lets pushDeviceOf check the push
 * keys, and returns either a complete profile or the first error. The current profile sits in one
 * static slot behind one mutex, and callers get copies of it.
 */
#include "platform/device/device_profile.h"

#include <array>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>

#include "platform/device/push_device.h"

namespace platform {
namespace {

struct Schema {
  SheetProvider provider;
  std::string_view key;
  std::string_view name;
  std::initializer_list<std::string_view> outcomes;
  std::initializer_list<std::string_view> textFields;
};

// "code" (an integer) is known to every provider, "message" is one of the text fields.
const std::array<Schema, 4>& schemas() {
  // The lists in each row point at arrays that live as long as this static table, because Schema
  // is an aggregate built in place. Giving Schema a constructor that takes the lists would leave
  // them dangling.
  static const std::array<Schema, 4> table = {{
      {SheetProvider::kApple,
       "apple",
       "Apple",
       {"authorize", "cancel", "fail"},
       {"user", "email", "givenName", "familyName", "authorizationCode", "message"}},
      {SheetProvider::kGoogle,
       "google",
       "Google",
       {"authorize", "cancel", "fail"},
       {"sub", "email", "name", "serverAuthCode", "message"}},
      {SheetProvider::kFacebook,
       "facebook",
       "Facebook",
       {"authorize", "cancel", "fail"},
       {"sub", "email", "name", "message"}},
      {SheetProvider::kGameCenter,
       "gameCenter",
       "Game Center",
       {"authenticated", "signInScreen", "unauthenticated", "fail", "unavailable"},
       {"teamPlayerID", "gamePlayerID", "displayName", "message"}},
  }};
  return table;
}

const Schema& schemaOf(SheetProvider provider) {
  for (const auto& schema : schemas()) {
    if (schema.provider == provider) return schema;
  }
  // Reached only for a value outside the enum. It yields the Apple row, the same choice slotOf
  // makes after its switch.
  return schemas().front();
}

bool contains(std::initializer_list<std::string_view> list, std::string_view value) {
  for (auto entry : list) {
    if (entry == value) return true;
  }
  return false;
}

std::string joined(std::initializer_list<std::string_view> list) {
  std::string text;
  for (auto entry : list) {
    if (!text.empty()) text += ", ";
    text += '"';
    text += entry;
    text += '"';
  }
  return text;
}

std::mutex& currentMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers must hold currentMutex() for as long as they use the reference. Being a function-local
// static, the profile is built on first use, whatever the order of static initialisation.
DeviceProfile& currentSlot() {
  static DeviceProfile profile;
  return profile;
}

// The profile's field for `provider`, const or not.
template <typename Profile>
auto& slotOf(Profile& profile, SheetProvider provider) {
  switch (provider) {
    case SheetProvider::kApple:
      return profile.apple;
    case SheetProvider::kGoogle:
      return profile.google;
    case SheetProvider::kFacebook:
      return profile.facebook;
    case SheetProvider::kGameCenter:
      return profile.gameCenter;
  }
  return profile.apple;
}

}  // namespace

std::optional<std::string> ProviderAnswer::text(std::string_view key) const {
  auto it = fields.find(key);
  // A missing field and one that is not a string look the same to the caller, and the overload
  // with a fallback relies on that.
  if (it == fields.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string ProviderAnswer::text(std::string_view key, std::string_view fallback) const {
  return text(key).value_or(std::string(fallback));
}

std::optional<std::int64_t> ProviderAnswer::code() const {
  auto it = fields.find("code");
  if (it == fields.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string_view profileKey(SheetProvider provider) { return schemaOf(provider).key; }

std::string_view displayName(SheetProvider provider) { return schemaOf(provider).name; }

ProviderAnswerReading readProviderAnswer(SheetProvider provider, const Json& value) {
  const Schema& schema = schemaOf(provider);
  const std::string where = "\"" + std::string(schema.key) + "\"";
  if (!value.is_object()) return ProviderAnswerReading::failure(where + " must be an object.");
  auto outcome = value.find("outcome");
  if (outcome == value.end() || !outcome->is_string() ||
      !contains(schema.outcomes, outcome->get<std::string>())) {
    return ProviderAnswerReading::failure(where + " needs \"outcome\" as one of " +
                                          joined(schema.outcomes) + ".");
  }
  ProviderAnswer answer;
  answer.outcome = outcome->get<std::string>();
  for (auto field : schema.textFields) {
    auto it = value.find(field);
    // Text fields are optional. Keys outside the schema are not copied into the answer, and a null
    // counts as a wrong type, not as absent.
    if (it == value.end()) continue;
    if (!it->is_string()) {
      return ProviderAnswerReading::failure(where + " has \"" + std::string(field) +
                                            "\" of the wrong type (a string is needed).");
    }
    answer.fields[std::string(field)] = *it;
  }
  if (auto it = value.find("code"); it != value.end()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN ||
        it->get<std::int64_t>() > INT32_MAX) {
      return ProviderAnswerReading::failure(
          where + " has \"code\" of the wrong type (an integer is needed).");
    }
    answer.fields["code"] = *it;
  }
  return ProviderAnswerReading::success(std::move(answer));
}

const std::optional<ProviderAnswer>& DeviceProfile::answerFor(SheetProvider provider) const {
  // The reference points into this profile, so the profile must outlive it. Keep the copy from
  // current() in a variable before asking it for an answer.
  return slotOf(*this, provider);
}

DeviceProfile DeviceProfile::current() {
  std::lock_guard lock(currentMutex());
  // The copy is made while the lock is held, so a caller keeps a consistent snapshot even if
  // setCurrent runs right after.
  return currentSlot();
}

void DeviceProfile::setCurrent(DeviceProfile profile) {
  std::lock_guard lock(currentMutex());
  currentSlot() = std::move(profile);
}

DeviceProfileReading parseDeviceProfile(std::string_view text) {
  if (text.size() > kMaxDeviceProfileBytes)
    return DeviceProfileReading::failure("The device profile is too large.");
  // The flag is needed besides the callback's return value: returning false only drops the value
  // from the result, so a profile nested too deeply would otherwise be accepted with parts
  // missing. The outermost value has depth 0, so 17 arrays inside one another pass and an 18th, at
  // depth 17, is refused.
  bool tooDeep = false;
  Json document = Json::parse(
      text.begin(), text.end(),
      [&](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDeviceProfileDepth) tooDeep = true;
        return !tooDeep;
      },
      /*allow_exceptions=*/false);
  if (tooDeep) return DeviceProfileReading::failure("The device profile is nested too deeply.");
  // With exceptions off, malformed text comes back as a discarded value, which is caught here
  // together with valid JSON such as a bare number or array.
  if (document.is_discarded() || !document.is_object()) {
    return DeviceProfileReading::failure("The device profile must be a JSON object.");
  }
  DeviceProfile profile;
  // The answers go into a local profile, so an error in a later key throws away the earlier ones
  // too. An absent key leaves its slot empty.
  for (const auto& schema : schemas()) {
    auto it = document.find(schema.key);
    if (it == document.end()) continue;
    auto answer = readProviderAnswer(schema.provider, *it);
    if (!answer) return DeviceProfileReading::failure("The device profile's " + answer.error());
    slotOf(profile, schema.provider) = std::move(*answer);
  }
  // The push facts (simulator, APNs token, aps environment) are read by the push stand-in.
  if (auto push = pushDeviceOf(document); !push) {
    return DeviceProfileReading::failure("The device profile's " + push.error());
  }
  // Moved last, because the provider answers and the push check above read from the document.
  profile.document = std::move(document);
  return DeviceProfileReading::success(std::move(profile));
}

DeviceProfileReading readDeviceProfileFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return DeviceProfileReading::failure("cannot read the device profile '" + path + "'");
  std::string text;
  char buffer[4096];
  // The last read usually comes up short and fails, but gcount() still holds the bytes it got, so
  // they are kept. Reading stops soon after the limit: with 256 KiB allowed, a 300000-byte file is
  // left after 65 chunks, at 266240 bytes, and parseDeviceProfile then refuses it by size.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxDeviceProfileBytes) break;
  }
  auto parsed = parseDeviceProfile(text);
  if (!parsed) {
    return DeviceProfileReading::failure("the device profile '" + path + "': " + parsed.error());
  }
  return parsed;
}

}  // namespace platform
