/*
 * Implements the delegate's callbacks, most of them deliberately without effect. The two that act
 * are the remote notification, which is offered to the authentication client and then reported as
 * finished, and the scene connection, which names the delegate class for the new scene.
 */
#include "app/AppDelegate.h"

#include "app/SceneDelegate.h"
#include "service/phone/notification_handling.h"

bool AppDelegate::applicationDidFinishLaunchingWithOptions(
    platform::UIApplication&, const platform::UIApplicationLaunchOptions&) {
  return true;
}

void AppDelegate::applicationWillResignActive(platform::UIApplication&) {}

void AppDelegate::applicationDidEnterBackground(platform::UIApplication&) {}

void AppDelegate::applicationWillEnterForeground(platform::UIApplication&) {}

void AppDelegate::applicationDidBecomeActive(platform::UIApplication&) {}

void AppDelegate::applicationWillTerminate(platform::UIApplication&) {}

void AppDelegate::applicationDidReceiveRemoteNotification(
    platform::UIApplication&, const platform::Json& userInfo,
    platform::UIBackgroundFetchCompletion completionHandler) {
  // A notification meant for the authentication client needs nothing else from the app.
  service::canHandleNotification(userInfo);
  // Reported whether or not the client took the notification, since its answer is not used; the
  // handler may be empty, hence the test.
  if (completionHandler) completionHandler(platform::UIBackgroundFetchResult::kNoData);
}

std::shared_ptr<platform::UISceneConfiguration>
AppDelegate::applicationConfigurationForConnectingSceneSession(
    platform::UIApplication&,
    const std::shared_ptr<platform::UISceneSession>& connectingSceneSession,
    const platform::UISceneConnectionOptions&) {
  auto configuration = std::make_shared<platform::UISceneConfiguration>(
      "Default Configuration", connectingSceneSession->role());
  // The scene delegate is chosen by name, which must match the name `main` registers the class
  // under.
  configuration->delegateClass = SceneDelegate::kClassName;
  return configuration;
}
