// Stand-in for the system's app-tracking permission: the current authorisation status and the
// request that asks the user once. There is no user on this platform, so the answer a request gets
// is scripted (by tests, or left at its default). State is process-wide, as the system's is.
#pragma once

#include <functional>

namespace platform {

class ATTrackingManager {
 public:
  // Status values as the system numbers them.
  enum AuthorizationStatus : int {
    kNotDetermined = 0,
    kRestricted = 1,
    kDenied = 2,
    kAuthorized = 3,
  };

  static int trackingAuthorizationStatus();

  // Asks the user when the status is not determined yet (the answer becomes the status); otherwise
  // keeps the status. `completion` receives the status on the main queue.
  static void requestTrackingAuthorization(std::function<void(int status)> completion);

  // Scripting. `setRequestAnswer` sets what the user answers the next prompt (default kDenied).
  static void setRequestAnswer(int status);
  static void setStatus(int status);
  static int requestCount();
  // Back to "not determined", the default answer and no requests.
  static void reset();
};

}  // namespace platform
