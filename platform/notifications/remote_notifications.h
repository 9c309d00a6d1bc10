// Remote notifications (APNs), as a stand-in: the device's push facts (simulator or device, its
// APNs device token, the provisioning profile's "aps-environment"), registration for the device
// token, and delivery of a notification to the application delegate. The device facts come from
// the device profile in effect, its keys "simulator" (default true), "apnsToken" (hex, or null for
// a device that never gets a token; default a fixed 32-byte token) and "apsEnvironment".
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json.h"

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
struct PushDeviceReading {
  PushDevice device;
  std::optional<std::string> error;
};
PushDeviceReading pushDeviceOf(const Json& profile);

class RemoteNotifications {
 public:
  static RemoteNotifications& shared();

  // The push facts of the device profile in effect.
  PushDevice device() const;

  // Asks for the device token, as the application's registration for remote notifications does:
  // `done` gets it on the main queue; a device without a token never answers.
  void registerForRemoteNotifications(std::function<void(std::string deviceToken)> done);
};

// Hands `userInfo` to the running application's delegate (call it on the main queue); the
// delegate has handled it when this returns. Returns false, handing nothing over, when there is no
// application or its delegate does not handle remote notifications.
bool deliverRemoteNotification(const Json& userInfo);

}  // namespace platform
