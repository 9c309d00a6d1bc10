// The application's life-cycle notifications: the running application posts "did become active"
// once it is launched and "did enter background" when it ends; observers come and go.
#include <gtest/gtest.h>

#include <vector>

#include "platform/lifecycle/application_notifications.h"
#include "platform/main_queue.h"
#include "platform/ui/application.h"

namespace {

using platform::ApplicationNotification;
using platform::ApplicationNotificationCenter;

TEST(ApplicationNotificationsTest, TheApplicationPostsActiveThenBackground) {
  std::vector<ApplicationNotification> heard;
  auto& center = ApplicationNotificationCenter::shared();
  const auto token = center.addObserver([&](ApplicationNotification n) { heard.push_back(n); });
  platform::postToMain([] { platform::UIApplication::shared()->terminate(); });

  EXPECT_EQ(platform::UIApplicationMain(0, nullptr, std::nullopt, std::nullopt), 0);
  center.removeObserver(token);
  EXPECT_EQ(heard,
            (std::vector<ApplicationNotification>{ApplicationNotification::kDidBecomeActive,
                                                  ApplicationNotification::kDidEnterBackground}));
}

TEST(ApplicationNotificationsTest, ObserversMayLeaveWhileANotificationIsDelivered) {
  ApplicationNotificationCenter center;
  std::vector<int> heard;
  ApplicationNotificationCenter::ObserverToken second = 0;
  const auto first = center.addObserver([&](ApplicationNotification) {
    heard.push_back(1);
    center.removeObserver(second);  // still hears this one, not the next
  });
  second = center.addObserver([&](ApplicationNotification) { heard.push_back(2); });
  center.post(ApplicationNotification::kDidEnterBackground);
  center.post(ApplicationNotification::kDidBecomeActive);
  center.removeObserver(first);
  center.post(ApplicationNotification::kDidBecomeActive);
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 1}));
}

}  // namespace
