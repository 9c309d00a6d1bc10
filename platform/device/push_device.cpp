/*
 * Reads the push keys out of a profile document, starting from the defaults and overwriting only
 * what the document names. The first bad key ends the reading with an error. parseDeviceProfile
 * uses this as a check, so a profile with bad push keys is refused as a whole.
 */
#include "platform/device/push_device.h"

#include <cctype>

namespace platform {
namespace {

constexpr std::size_t kMaxTokenBytes = 256;

// "0A1B" becomes the two bytes 0x0A and 0x1B. Both digits are checked before std::stoi, which
// would take "+5" and throw on "zz". An empty string gives empty bytes, not an error, so
// pushDeviceOf tests for that itself.
std::optional<std::string> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2 != 0 || hex.size() > 2 * kMaxTokenBytes) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
      return std::nullopt;
    }
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

PushDevice defaultPushDevice() {
  PushDevice device;
  device.apnsToken = bytesOfHex(PushDevice::kDefaultApnsTokenHex);
  return device;
}

PushDeviceReading pushDeviceOf(const Json& profile) {
  PushDevice device = defaultPushDevice();
  if (!profile.is_object()) {
    return PushDeviceReading::failure("the device profile is not a JSON object");
  }
  if (const auto it = profile.find("simulator"); it != profile.end()) {
    if (!it->is_boolean()) {
      return PushDeviceReading::failure("\"simulator\" must be true or false");
    }
    device.simulator = it->get<bool>();
  }
  if (const auto it = profile.find("apnsToken"); it != profile.end()) {
    if (it->is_null()) {
      // An explicit null differs from an absent key: null takes the default token away, absence
      // keeps it.
      device.apnsToken.reset();
    } else if (auto bytes = it->is_string() ? bytesOfHex(it->get<std::string>()) : std::nullopt;
               bytes && !bytes->empty()) {
      device.apnsToken = std::move(bytes);
    } else {
      return PushDeviceReading::failure("\"apnsToken\" must be hex digits (two per byte) or null");
    }
  }
  if (const auto it = profile.find("apsEnvironment"); it != profile.end()) {
    if (!it->is_string() || (*it != "development" && *it != "production")) {
      return PushDeviceReading::failure(
          "\"apsEnvironment\" must be \"development\" or \"production\"");
    }
    device.apsEnvironment = it->get<std::string>();
  }
  return PushDeviceReading::success(std::move(device));
}

}  // namespace platform
