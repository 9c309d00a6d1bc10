// The application and its main loop. `UIApplicationMain` creates the application object and its
// delegate from their class names, tells the delegate that launching finished, connects one window
// scene through the delegate's scene configuration and the scene delegate class it names, and then
// runs the main queue until the application is terminated (by `terminate`, SIGINT or SIGTERM).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio.h"
#include "platform/json.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/scene.h"

namespace platform {

class UIApplication;

// Keys and values the application was launched with (empty for a plain launch).
using UIApplicationLaunchOptions = Json;

// What a remote-notification handler tells the system when it is done with a notification.
enum class UIBackgroundFetchResult { kNewData, kNoData, kFailed };
using UIBackgroundFetchCompletion = std::function<void(UIBackgroundFetchResult)>;

// The application's life-cycle events. Every operation is optional: the defaults do nothing and
// configure scenes with an unnamed configuration without a delegate class.
class UIApplicationDelegate : public UIResponder {
 public:
  // Whether the delegate implements the remote-notification method below (the system asks
  // before it hands a notification over, as it would ask an object whether it responds to it).
  virtual bool respondsToRemoteNotifications() const { return false; }
  // A remote notification arrived; `completionHandler` is called once the delegate is done.
  virtual void applicationDidReceiveRemoteNotification(
      UIApplication& application, const Json& userInfo,
      UIBackgroundFetchCompletion completionHandler);

  virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                        const UIApplicationLaunchOptions& options);
  virtual void applicationWillResignActive(UIApplication& application);
  virtual void applicationDidEnterBackground(UIApplication& application);
  virtual void applicationWillEnterForeground(UIApplication& application);
  virtual void applicationDidBecomeActive(UIApplication& application);
  virtual void applicationWillTerminate(UIApplication& application);
  virtual std::shared_ptr<UISceneConfiguration> applicationConfigurationForConnectingSceneSession(
      UIApplication& application, const std::shared_ptr<UISceneSession>& connectingSceneSession,
      const UISceneConnectionOptions& options);
};

class UIApplication : public std::enable_shared_from_this<UIApplication> {
 public:
  UIApplication() = default;
  virtual ~UIApplication();
  UIApplication(const UIApplication&) = delete;
  UIApplication& operator=(const UIApplication&) = delete;

  // The running application; null before `UIApplicationMain` created one.
  static std::shared_ptr<UIApplication> shared();

  const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::vector<std::string>& arguments() const { return arguments_; }

  // --- On the main queue ---------------------------------------------------------------------
  // Connects a new scene with `role` (a window scene for the window roles): the delegate picks its
  // configuration, the configuration's delegate class gets the connection.
  std::shared_ptr<UIScene> connectScene(const std::string& role,
                                        const UISceneConnectionOptions& options = {});
  std::vector<std::shared_ptr<UIScene>> connectedScenes() const { return connectedScenes_; }

  // --- From any thread ----------------------------------------------------------------------
  // Opens URLs into the app, as the system does when a browser or another app opens one of its
  // schemes: the delegate of the first connected scene receives them on the main queue.
  void openURLContexts(UIOpenURLContexts contexts);
  // Continues a user activity in the app the same way.
  void continueUserActivity(NSUserActivity activity);
  // Ends the main loop after telling the delegate that the app resigns, enters the background and
  // terminates. Does nothing when the application is not running.
  void terminate();
  bool isRunning() const { return running_.load(); }

 private:
  friend int UIApplicationMain(int argc, char* argv[],
                               const std::optional<std::string>& principalClassName,
                               const std::optional<std::string>& delegateClassName);

  int run();
  void finishRunning();

  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<std::string> arguments_;
  std::vector<std::shared_ptr<UIScene>> connectedScenes_;
  std::atomic<bool> running_{false};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
  unsigned nextSceneNumber_ = 1;
};

// Creates the application (the class `principalClassName` among `ClassRegistry<UIApplication>`,
// or a plain `UIApplication` without one) and its delegate (the class `delegateClassName` among
// `ClassRegistry<UIApplicationDelegate>`), launches it and runs the main loop until it terminates.
// Returns the process's exit status: 0 after a termination, 1 when a named class is unknown.
int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);

}  // namespace platform
