/*
 * Drives the app's life cycle on the main queue. UIApplicationMain publishes the new application
 * in a mutex-guarded slot and enters run, which announces the launch, connects the first scene and
 * then processes queued tasks. openURLContexts, continueUserActivity and terminate don't touch
 * scenes or delegates directly but post a task that does. A signal and terminate both end in
 * finishRunning, which clears running_, notifies the delegate and stops the queue, so that run
 * leaves its loop and drops the scenes.
 */
#include "platform/ui/application.h"

#include <csignal>
#include <exception>

#include "platform/lifecycle/application_notifications.h"
#include "platform/log/log.h"
#include "platform/main_queue.h"
#include "platform/ui/open_url_interception.h"

namespace platform {
namespace {

std::mutex& sharedApplicationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<UIApplication>& sharedApplicationSlot() {
  static std::shared_ptr<UIApplication> application;
  return application;
}

// rfind with position 0 tests the prefix alone: UIWindowSceneSessionRoleApplication matches at 0
// and gets a window scene, while CPTemplateApplicationSceneSessionRoleApplication gives npos and
// gets a plain one.
bool isWindowRole(const std::string& role) {
  return role.rfind("UIWindowSceneSessionRole", 0) == 0;
}

}  // namespace

bool UIApplicationDelegate::applicationDidFinishLaunchingWithOptions(
    UIApplication&, const UIApplicationLaunchOptions&) {
  return true;
}
void UIApplicationDelegate::applicationWillResignActive(UIApplication&) {}
void UIApplicationDelegate::applicationDidEnterBackground(UIApplication&) {}
void UIApplicationDelegate::applicationWillEnterForeground(UIApplication&) {}
void UIApplicationDelegate::applicationDidBecomeActive(UIApplication&) {}
void UIApplicationDelegate::applicationWillTerminate(UIApplication&) {}
void UIApplicationDelegate::applicationDidReceiveRemoteNotification(
    UIApplication&, const Json&, UIBackgroundFetchCompletion completionHandler) {
  // Reports at once, so that the sender is not left waiting; calling an empty std::function would
  // throw.
  if (completionHandler) completionHandler(UIBackgroundFetchResult::kNoData);
}

std::shared_ptr<UISceneConfiguration>
UIApplicationDelegate::applicationConfigurationForConnectingSceneSession(
    UIApplication&, const std::shared_ptr<UISceneSession>& connectingSceneSession,
    const UISceneConnectionOptions&) {
  return std::make_shared<UISceneConfiguration>(std::nullopt, connectingSceneSession->role());
}

UIApplication::~UIApplication() = default;

std::shared_ptr<UIApplication> UIApplication::shared() {
  std::lock_guard lock(sharedApplicationMutex());
  return sharedApplicationSlot();
}

std::shared_ptr<UIScene> UIApplication::connectScene(const std::string& role,
                                                     const UISceneConnectionOptions& options) {
  auto session =
      std::make_shared<UISceneSession>(role, "scene-" + std::to_string(nextSceneNumber_++));
  std::shared_ptr<UISceneConfiguration> configuration;
  if (delegate_) {
    configuration =
        delegate_->applicationConfigurationForConnectingSceneSession(*this, session, options);
  }
  // Covers both a missing delegate and one that returns null, since the code below dereferences
  // the configuration.
  if (!configuration) configuration = std::make_shared<UISceneConfiguration>(std::nullopt, role);
  session->setConfiguration(configuration);

  std::shared_ptr<UIScene> scene = isWindowRole(role) ? std::make_shared<UIWindowScene>(session)
                                                      : std::make_shared<UIScene>(session);
  session->setScene(scene);
  if (configuration->delegateClass) {
    auto sceneDelegate =
        ClassRegistry<UISceneDelegate>::shared().create(*configuration->delegateClass);
    if (!sceneDelegate) {
      logging::error("[ui] No scene delegate class named '" + *configuration->delegateClass +
                     "': the scene has no delegate.");
    }
    scene->setDelegate(std::move(sceneDelegate));
  }
  // Added before the delegate hears of the connection, so connectedScenes already includes the
  // scene inside sceneWillConnectToSession.
  connectedScenes_.push_back(scene);
  if (auto sceneDelegate = scene->delegate()) {
    sceneDelegate->sceneWillConnectToSession(scene, session, options);
  }
  return scene;
}

void UIApplication::openURLContexts(UIOpenURLContexts contexts) {
  // The task shares ownership of the application, which therefore outlives the wait in the queue.
  // Interceptors get the URLs one by one in the set's sorted order, the delegate gets the whole
  // set in one call.
  postToMain([self = shared_from_this(), contexts = std::move(contexts)] {
    // Interceptors see each URL first; the delegate still receives them all.
    for (const auto& context : contexts) OpenURLInterception::shared().offer(context.url);
    if (self->connectedScenes_.empty()) return;
    const auto& scene = self->connectedScenes_.front();
    if (auto sceneDelegate = scene->delegate())
      sceneDelegate->sceneOpenURLContexts(scene, contexts);
  });
}

void UIApplication::continueUserActivity(NSUserActivity activity) {
  postToMain([self = shared_from_this(), activity = std::move(activity)] {
    if (self->connectedScenes_.empty()) return;
    const auto& scene = self->connectedScenes_.front();
    if (auto sceneDelegate = scene->delegate()) {
      sceneDelegate->sceneContinueUserActivity(scene, activity);
    }
  });
}

void UIApplication::terminate() {
  postToMain([self = shared_from_this()] { self->finishRunning(); });
}

void UIApplication::finishRunning() {
  // The exchange lets the first caller through and turns later ones away, so a signal followed by
  // terminate notifies the delegate once.
  if (!running_.exchange(false)) return;
  if (delegate_) {
    delegate_->applicationWillResignActive(*this);
    delegate_->applicationDidEnterBackground(*this);
  }
  // Observers hear of it after the delegate, as on the device.
  ApplicationNotificationCenter::shared().post(ApplicationNotification::kDidEnterBackground);
  if (delegate_) delegate_->applicationWillTerminate(*this);
  // The work guard kept the queue from running dry; stop then makes run return without waiting for
  // tasks still queued.
  keepRunning_.reset();
  mainQueue().stop();
}

int UIApplication::run() {
  auto& queue = mainQueue();
  // A stopped io_context returns from run immediately, so it has to be restarted before the loop.
  if (queue.stopped()) queue.restart();
  running_ = true;
  keepRunning_.emplace(queue.get_executor());

  asio::signal_set stopSignals(queue, SIGINT, SIGTERM);
  // The wait holds the application weakly and handles one signal. Cancelling it completes it with
  // an error, which the check ignores.
  stopSignals.async_wait([self = weak_from_this()](const boost::system::error_code& error, int) {
    if (auto application = self.lock(); application && !error) application->finishRunning();
  });

  if (delegate_) delegate_->applicationDidFinishLaunchingWithOptions(*this, Json::object());
  connectScene(UIWindowSceneSessionRoleApplication);
  if (delegate_) delegate_->applicationDidBecomeActive(*this);
  ApplicationNotificationCenter::shared().post(ApplicationNotification::kDidBecomeActive);

  logging::info("[ui] The application is running; SIGINT or SIGTERM ends it.");
  // An exception from a task leaves queue.run with running_ still true, so the loop enters it
  // again; one thrown after finishRunning cleared the flag ends the loop instead.
  while (running_) {
    try {
      queue.run();
      break;
    } catch (const std::exception& error) {
      // One failed task must not take the whole app down; the loop goes on with the next.
      logging::error(std::string("[ui] A task on the main queue failed: ") + error.what());
    } catch (...) {
      logging::error("[ui] A task on the main queue failed.");
    }
  }
  running_ = false;
  stopSignals.cancel();
  // The shared slot still holds the application after run returns, so its references to the scenes
  // are released here.
  connectedScenes_.clear();
  if (queue.stopped()) queue.restart();
  return 0;
}

int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName) {
  std::shared_ptr<UIApplication> application;
  if (principalClassName) {
    application = ClassRegistry<UIApplication>::shared().create(*principalClassName);
    if (!application) {
      logging::error("[ui] No application class named '" + *principalClassName + "'.");
      return 1;
    }
  } else {
    application = std::make_shared<UIApplication>();
  }
  if (delegateClassName) {
    auto delegate = ClassRegistry<UIApplicationDelegate>::shared().create(*delegateClassName);
    if (!delegate) {
      logging::error("[ui] No application delegate class named '" + *delegateClassName + "'.");
      return 1;
    }
    application->setDelegate(std::move(delegate));
  }
  for (int i = 0; i < argc && argv; ++i) {
    if (argv[i]) application->arguments_.emplace_back(argv[i]);
  }
  {
    // Published before run so that delegate callbacks can find it through shared. The lock ends
    // with this block: shared takes the same non-recursive mutex and would deadlock if it were
    // held during run.
    std::lock_guard lock(sharedApplicationMutex());
    sharedApplicationSlot() = application;
  }
  return application->run();
}

}  // namespace platform
