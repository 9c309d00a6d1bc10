/*
 * Connects the push facts of the current device profile and the running application's delegate to
 * callers that register for a token or deliver a notification. Nothing is cached here: the profile
 * and the application are looked up on each call.
 */
#include "platform/notifications/remote_notifications.h"

#include "platform/device/device_profile.h"
#include "platform/main_queue.h"
#include "platform/ui/application.h"

namespace platform {

RemoteNotifications& RemoteNotifications::shared() {
  static RemoteNotifications notifications;
  return notifications;
}

PushDevice RemoteNotifications::device() const {
  // The profile was checked when it was read; a bad key there never reaches this.
  return pushDeviceOf(DeviceProfile::current().document).valueOr(defaultPushDevice());
}

void RemoteNotifications::registerForRemoteNotifications(
    std::function<void(std::string deviceToken)> done) {
  auto token = device().apnsToken;
  if (!token || !done) return;
  // Posting keeps `done` from running inside this call, so a caller can finish its own setup
  // first.
  postToMain([done = std::move(done), token = std::move(*token)] { done(token); });
}

bool deliverRemoteNotification(const Json& userInfo) {
  const auto application = UIApplication::shared();
  if (!application || !application->delegate() ||
      !application->delegate()->respondsToRemoteNotifications()) {
    return false;
  }
  // The delegate's fetch result is discarded; the true below says that the delegate was called,
  // not what it made of the notification.
  application->delegate()->applicationDidReceiveRemoteNotification(*application, userInfo,
                                                                   [](UIBackgroundFetchResult) {});
  return true;
}

}  // namespace platform
