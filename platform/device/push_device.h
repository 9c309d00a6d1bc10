// The device's push facts, read from the device profile: simulator or device, its APNs device
// token and the provisioning profile's "aps-environment". The keys are "simulator" (default true),
// "apnsToken" (hex, or null for a device that never gets a token; default a fixed 32-byte token)
// and "apsEnvironment".
#pragma once

#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

namespace platform {

struct PushDevice {
  // The fixed token of a device profile that names none (32 bytes, as hex).
  static constexpr const char* kDefaultApnsTokenHex =
      "0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9";

  bool simulator = true;
  std::optional<std::string> apnsToken;       // raw bytes; none: the device never gets one
  std::optional<std::string> apsEnvironment;  // "development" or "production"
};

// The push facts of a device profile (a JSON object; unknown keys are ignored). A key of the wrong
// kind, or an "apnsToken" that is not an even number of hex digits (at most 256 bytes), is an
// error naming the key.
// The facts of a profile that names none of the keys.
PushDevice defaultPushDevice();

using PushDeviceReading = Result<PushDevice, std::string>;
PushDeviceReading pushDeviceOf(const Json& profile);

}  // namespace platform
