// The application delegate: launching needs no work of its own, every connecting scene gets the
// "Default Configuration" with `SceneDelegate` as its delegate, and remote notifications go to the
// authentication client's notification handling (phone verification's silent pushes).
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/application.h"

class AppDelegate : public platform::UIApplicationDelegate {
 public:
  static constexpr char kClassName[] = "AppDelegate";

  // Declared for the application delegate's protocol; the app never sets it.
  std::shared_ptr<platform::UIWindow> window;

  bool applicationDidFinishLaunchingWithOptions(
      platform::UIApplication& application,
      const platform::UIApplicationLaunchOptions& launchOptions) override;
  void applicationWillResignActive(platform::UIApplication& application) override;
  void applicationDidEnterBackground(platform::UIApplication& application) override;
  void applicationWillEnterForeground(platform::UIApplication& application) override;
  void applicationDidBecomeActive(platform::UIApplication& application) override;
  void applicationWillTerminate(platform::UIApplication& application) override;
  bool respondsToRemoteNotifications() const override { return true; }
  void applicationDidReceiveRemoteNotification(
      platform::UIApplication& application, const platform::Json& userInfo,
      platform::UIBackgroundFetchCompletion completionHandler) override;
  std::shared_ptr<platform::UISceneConfiguration> applicationConfigurationForConnectingSceneSession(
      platform::UIApplication& application,
      const std::shared_ptr<platform::UISceneSession>& connectingSceneSession,
      const platform::UISceneConnectionOptions& options) override;
};
