#include "app/AppDelegate.h"

#include "app/SceneDelegate.h"

bool AppDelegate::applicationDidFinishLaunchingWithOptions(
    platform::UIApplication&, const platform::UIApplicationLaunchOptions&) {
  return true;
}

void AppDelegate::applicationWillResignActive(platform::UIApplication&) {}

void AppDelegate::applicationDidEnterBackground(platform::UIApplication&) {}

void AppDelegate::applicationWillEnterForeground(platform::UIApplication&) {}

void AppDelegate::applicationDidBecomeActive(platform::UIApplication&) {}

void AppDelegate::applicationWillTerminate(platform::UIApplication&) {}

std::shared_ptr<platform::UISceneConfiguration>
AppDelegate::applicationConfigurationForConnectingSceneSession(
    platform::UIApplication&,
    const std::shared_ptr<platform::UISceneSession>& connectingSceneSession,
    const platform::UISceneConnectionOptions&) {
  auto configuration = std::make_shared<platform::UISceneConfiguration>(
      "Default Configuration", connectingSceneSession->role());
  configuration->delegateClass = SceneDelegate::kClassName;
  return configuration;
}
