// Remote notifications (APNs), as a stand-in: the device's push facts (simulator or device, its
// APNs device token, the provisioning profile's "aps-environment"), registration for the device
// token, and delivery of a notification to the application delegate. The device facts come from
// the device profile in effect (platform/device/push_device.h).
#pragma once

#include <functional>
#include <string>

#include "platform/device/push_device.h"
#include "platform/json.h"

namespace platform {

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
