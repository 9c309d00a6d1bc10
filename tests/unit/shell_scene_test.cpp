// The application shell on the platform's life cycle: the scene configuration the app delegate
// picks, what the scene delegate does for window and other scenes and in which order, and the
// scene events that reach the bridge's scene-event proxy unchanged.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "platform/bridge/bridge_view_controller.h"
#include "platform/bridge/logger.h"
#include "platform/bridge/scene_event_proxy.h"
#include "platform/main_queue.h"
#include "platform/ui/application.h"
#include "tests/support/probe_plugin.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::ClassRegistry;
using platform::SceneEvent;
using platform::SceneEventProxy;
using platform::UIApplication;
using platform::UIOpenURLContext;
using platform::UIOpenURLContexts;
using platform::UIScene;
using platform::UISceneConnectionOptions;
using platform::UISceneSession;

// SetUp registers the probe's factory under this key and TearDown removes it. The plugin itself is
// created with the name "Probe", which is also the key of its section in the written
// configuration.
constexpr char kProbeClass[] = "ProbePlugin";

// Records what the proxy passes on, with the state of the window at that moment.
class RecordingObserver : public platform::SceneEventObserver {
 public:
  // Runs inside sceneWillConnectToSession, after the scene and session are recorded, so a test can
  // look at the window at the very moment of forwarding. It may stay empty.
  std::function<void()> onConnect;
  // Grows together with sessions: the same index in both belongs to one connection.
  std::vector<std::shared_ptr<UIScene>> scenes;
  std::vector<std::shared_ptr<UISceneSession>> sessions;
  std::vector<UIOpenURLContexts> openedContexts;
  std::vector<platform::NSUserActivity> activities;

  void sceneWillConnectToSession(const std::shared_ptr<UIScene>& scene,
                                 const std::shared_ptr<UISceneSession>& session,
                                 const UISceneConnectionOptions&) override {
    scenes.push_back(scene);
    sessions.push_back(session);
    if (onConnect) onConnect();
  }
  void sceneOpenURLContexts(const std::shared_ptr<UIScene>&,
                            const UIOpenURLContexts& contexts) override {
    openedContexts.push_back(contexts);
  }
  void sceneContinueUserActivity(const std::shared_ptr<UIScene>&,
                                 const platform::NSUserActivity& activity) override {
    activities.push_back(activity);
  }
};

// The app's own delegate, with a record of the calls the application made.
class RecordingAppDelegate : public AppDelegate {
 public:
  // Static because UIApplicationMain gets a class name and makes the delegate through the
  // registry, which leaves the test no instance to ask. The list outlives a test, so SetUp clears
  // it.
  static inline std::vector<std::string> calls;

  // Notes the call first and then runs the real delegate, so the result the application sees is
  // still AppDelegate's.
  bool applicationDidFinishLaunchingWithOptions(
      UIApplication& application, const platform::UIApplicationLaunchOptions& options) override {
    calls.push_back("didFinishLaunching");
    return AppDelegate::applicationDidFinishLaunchingWithOptions(application, options);
  }
  // This and the next three callbacks only note their name. AppDelegate's own versions do not run.
  void applicationDidBecomeActive(UIApplication&) override { calls.push_back("didBecomeActive"); }
  void applicationWillResignActive(UIApplication&) override { calls.push_back("willResignActive"); }
  void applicationDidEnterBackground(UIApplication&) override {
    calls.push_back("didEnterBackground");
  }
  void applicationWillTerminate(UIApplication&) override { calls.push_back("willTerminate"); }
  // Passes on to AppDelegate, since the connecting scene needs the real configuration to find its
  // scene delegate class.
  std::shared_ptr<platform::UISceneConfiguration> applicationConfigurationForConnectingSceneSession(
      UIApplication& application, const std::shared_ptr<UISceneSession>& session,
      const UISceneConnectionOptions& options) override {
    calls.push_back("configurationForConnecting");
    return AppDelegate::applicationConfigurationForConnectingSceneSession(application, session,
                                                                          options);
  }
};

// Most of what the shell uses is shared by the whole process: the class and plugin registries, the
// event proxy, the main bundle and the page transport factory. SetUp fills these for one test and
// TearDown empties them again, so that no test sees what another one left behind.
class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    // The proxy keeps the events it has received, so those of an earlier test would spoil the
    // checks that count them.
    SceneEventProxy::shared().clearReceivedEvents();
    // A scene configuration holds its delegate class only as a string. The application looks that
    // string up here, and without an entry the scene would be left with no delegate.
    ClassRegistry<platform::UISceneDelegate>::shared().add<SceneDelegate>(
        SceneDelegate::kClassName);
    // The object under "Probe" is what the plugin gets as its own section on loading, here
    // {"greeting":"hi"}.
    bundle_.write("lumora.config.json", R"({"plugins":{"Probe":{"greeting":"hi"}}})");
    platform::Bundle::setMain(
        std::make_shared<platform::Bundle>(platform::Bundle::atPath(bundle_.path())));
    // The factory captures the fixture and reads onPluginLoad_ only when a plugin is created. A
    // test can therefore set the hook after SetUp, as long as it does so before connecting a
    // scene.
    platform::PluginRegistry::shared().add(kProbeClass, [this] {
      ++pluginsCreated_;
      return std::make_shared<testing_support::ProbePlugin>("Probe", onPluginLoad_);
    });
    SceneEventProxy::shared().addObserver(observer_);
    // For the tests that connect scenes on application_ themselves. Those that go through
    // UIApplicationMain register a delegate class by name instead.
    application_->setDelegate(std::make_shared<AppDelegate>());
    RecordingAppDelegate::calls.clear();
  }

  // The registered factory captures this fixture, and hooks set by tests capture their local
  // variables. Both must be gone from the shared objects before the fixture is destroyed.
  void TearDown() override {
    SceneEventProxy::shared().removeObserver(observer_.get());
    platform::PluginRegistry::shared().remove(kProbeClass);
    ClassRegistry<platform::UISceneDelegate>::shared().remove(SceneDelegate::kClassName);
    // Only the tests that run UIApplicationMain with AppDelegate's name add this entry, but the
    // removal is done after every test.
    ClassRegistry<platform::UIApplicationDelegate>::shared().remove(AppDelegate::kClassName);
    // The connection order test installs a factory that refers to its own locals, so a controller
    // made later must not find it.
    platform::BridgeViewController::setPageTransportFactory(nullptr);
    platform::Bundle::setMain(nullptr);
  }

  // Gives null when the scene has no delegate or one of another class. The scene itself must not
  // be null, and the returned pointer stays owned by the scene.
  static SceneDelegate* sceneDelegateOf(const std::shared_ptr<UIScene>& scene) {
    return dynamic_cast<SceneDelegate*>(scene->delegate().get());
  }

  testing_support::ScratchFolder bundle_;
  std::shared_ptr<UIApplication> application_ = std::make_shared<UIApplication>();
  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
  // Handed to the probe when the factory runs. Tests that do not look at plugin loading leave it
  // empty.
  std::function<void(testing_support::ProbePlugin&)> onPluginLoad_;
  // Counts runs of the factory. Zero is taken as the sign that no bridge controller loaded its
  // plugins.
  int pluginsCreated_ = 0;
};

// Calls the delegate method directly, without connecting a scene, and asks twice for the same
// session to see whether the configuration object is shared.
TEST_F(ShellTest, EverySceneGetsTheDefaultConfigurationWithItsSessionsRole) {
  AppDelegate delegate;
  // The third role is a plain string rather than one of the platform constants, which shows that
  // the role is passed through and not picked from a list of known ones.
  for (const char* role : {platform::UIWindowSceneSessionRoleApplication,
                           platform::CPTemplateApplicationSceneSessionRoleApplication,
                           "UIWindowSceneSessionRoleExternalDisplayNonInteractive"}) {
    auto session = std::make_shared<UISceneSession>(role, "s");

    auto configuration =
        delegate.applicationConfigurationForConnectingSceneSession(*application_, session, {});
    auto again =
        delegate.applicationConfigurationForConnectingSceneSession(*application_, session, {});

    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->name(), "Default Configuration");
    EXPECT_EQ(configuration->role(), role);
    EXPECT_EQ(configuration->delegateClass, "SceneDelegate");
    // Shared pointers compare by address, so this tells two objects apart even though their
    // contents are the same.
    EXPECT_NE(configuration, again) << "each connection gets a new configuration";
  }
  // Launching succeeds without making a window. The window belongs to the scene delegate, as the
  // connection order test shows.
  EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(*application_, {}));
  EXPECT_EQ(delegate.window, nullptr);
}

TEST_F(ShellTest, ANonWindowSceneGetsNoWindowAndNothingIsForwarded) {
  UISceneConnectionOptions options;
  // The connection carries a URL on purpose: the empty event list below then shows that even a
  // launch URL is not forwarded for such a scene.
  options.urlContexts = {UIOpenURLContext{"authshell-demo://launch", {}}};

  auto scene = application_->connectScene(
      platform::CPTemplateApplicationSceneSessionRoleApplication, options);

  // Stops the test on null, because the window check below dereferences this pointer. It also
  // shows that the scene delegate did run and chose to do nothing, rather than being absent.
  ASSERT_NE(sceneDelegateOf(scene), nullptr) << "the configuration names SceneDelegate";
  EXPECT_EQ(std::dynamic_pointer_cast<platform::UIWindowScene>(scene), nullptr);
  EXPECT_EQ(sceneDelegateOf(scene)->window, nullptr);
  EXPECT_EQ(pluginsCreated_, 0) << "no bridge view controller was created";
  EXPECT_TRUE(SceneEventProxy::shared().receivedEvents().empty());
  EXPECT_TRUE(observer_->scenes.empty());
}

// Three hooks each add a line to steps while connectScene is still running: plugin loading, the
// start of the page transport and the forwarded connection. The order of the lines is the order of
// the work, and their text holds the state of the window at that point.
TEST_F(ShellTest, AWindowSceneConnectsInOrderWindowControllerShowForward) {
  std::vector<std::string> steps;
  // Looks the window up through the application because connectScene has not yet returned the
  // scene when the hooks run. By then the new scene is already the last one in the list and has
  // its delegate.
  auto window = [&]() -> std::shared_ptr<platform::UIWindow> {
    auto scenes = application_->connectedScenes();
    return scenes.empty() ? nullptr : sceneDelegateOf(scenes.back())->window;
  };
  // Each suffix is added only if its condition holds. A window that exists, is hidden and has no
  // root controller gives "plugin loaded; window created, hidden, no root yet".
  onPluginLoad_ = [&](testing_support::ProbePlugin& plugin) {
    auto current = window();
    steps.push_back(std::string("plugin loaded; window ") + (current ? "created" : "missing") +
                    (current && current->isHidden() ? ", hidden" : "") +
                    (current && !current->rootViewController() ? ", no root yet" : ""));
    EXPECT_EQ(plugin.sectionAtLoad(), platform::Json({{"greeting", "hi"}}));
  };
  // Compares addresses to see whether the controller now starting its transport is the one set as
  // the window's root. Returning null gives it no transport, and the connection still goes on to
  // the forwarding step.
  platform::BridgeViewController::setPageTransportFactory(
      [&](platform::BridgeViewController& controller) -> std::unique_ptr<platform::PageTransport> {
        auto current = window();
        steps.push_back(std::string("page transport started; ") +
                        (current && current->rootViewController().get() == &controller
                             ? "controller is the root"
                             : "controller is not the root"));
        return nullptr;
      });
  observer_->onConnect = [&] {
    auto current = window();
    steps.push_back(std::string("connection forwarded; window ") +
                    (current && current->isKeyWindow() && !current->isHidden() ? "key and visible"
                                                                               : "not shown"));
  };
  UISceneConnectionOptions options;
  // The URL and the source application are there to be compared later: the forwarded options must
  // equal these as a whole.
  options.urlContexts = {UIOpenURLContext{"authshell-demo://launch", {"dev.example.other", false}}};
  options.sourceApplication = "dev.example.other";

  auto scene = application_->connectScene(platform::UIWindowSceneSessionRoleApplication, options);

  EXPECT_EQ(steps, (std::vector<std::string>{
                       "plugin loaded; window created, hidden, no root yet",
                       "page transport started; controller is the root",
                       "connection forwarded; window key and visible",
                   }));
  auto windowScene = std::dynamic_pointer_cast<platform::UIWindowScene>(scene);
  ASSERT_NE(windowScene, nullptr);
  // The scene's key window and the delegate's window must be the same object, not just two visible
  // windows.
  EXPECT_EQ(windowScene->keyWindow(), sceneDelegateOf(scene)->window);
  EXPECT_EQ(scene->session()->configuration()->name(), "Default Configuration");
  EXPECT_EQ(pluginsCreated_, 1);

  // A recorded event refers to its scene and session weakly. The lock calls give the objects back
  // because the local scene pointer keeps the scene alive.
  auto events = SceneEventProxy::shared().receivedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, SceneEvent::Kind::kConnect);
  EXPECT_EQ(events[0].scene.lock(), scene);
  EXPECT_EQ(events[0].session.lock(), scene->session());
  EXPECT_EQ(events[0].connectionOptions, options);
}

TEST_F(ShellTest, OpenedURLsAndActivitiesReachTheProxyUnchanged) {
  auto scene = application_->connectScene(platform::UIWindowSceneSessionRoleApplication);
  // Drops the connection event, so that the two events sent below are the only ones counted.
  SceneEventProxy::shared().clearReceivedEvents();
  // The values are chosen to show any rewriting on the way: an escaped space, a query, a fragment,
  // one context with a source application and one without.
  const UIOpenURLContexts contexts = {
      UIOpenURLContext{"com.googleusercontent.apps.1-x://firebaseauth/link?deep_link_id=a%20b",
                       {"dev.example.browser", false}},
      UIOpenURLContext{"authshell-demo://open?x=1#frag", {std::nullopt, true}},
  };
  platform::NSUserActivity activity{platform::NSUserActivityTypeBrowsingWeb,
                                    "https://authshell.example/__/auth/links?link=1",
                                    {{"key", "value"}}};

  application_->openURLContexts(contexts);
  application_->continueUserActivity(activity);
  // The activity was sent last, so once the observer has it the URL contexts are expected to have
  // arrived too.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return !observer_->activities.empty(); }));

  auto events = SceneEventProxy::shared().receivedEvents();
  // Two URL contexts and one activity make two events, since contexts opened together travel as
  // one set.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, SceneEvent::Kind::kOpenURLContexts);
  EXPECT_EQ(events[0].scene.lock(), scene);
  EXPECT_EQ(events[0].urlContexts, contexts);
  EXPECT_EQ(events[1].kind, SceneEvent::Kind::kContinueUserActivity);
  EXPECT_EQ(events[1].scene.lock(), scene);
  EXPECT_EQ(events[1].userActivity, activity);
  ASSERT_EQ(observer_->openedContexts.size(), 1u);
  EXPECT_EQ(observer_->openedContexts[0], contexts);
  EXPECT_EQ(observer_->activities[0], activity);
}

TEST_F(ShellTest, ApplicationMainLaunchesConnectsOneWindowSceneAndRunsUntilTerminated) {
  // Registered under the name of the real delegate, so UIApplicationMain creates the recording
  // class when asked for AppDelegate.
  ClassRegistry<platform::UIApplicationDelegate>::shared().add<RecordingAppDelegate>(
      AppDelegate::kClassName);
  // Writes into the same list as the delegate callbacks, which places the forwarded connection
  // among them in order.
  observer_->onConnect = [] { RecordingAppDelegate::calls.push_back("scene connected"); };
  const UIOpenURLContexts contexts = {UIOpenURLContext{"authshell-demo://after-launch", {}}};
  // Must be posted before UIApplicationMain, which returns only when its loop ends. The task waits
  // on the main queue until the loop runs, by which time the scene is connected. Without the
  // terminate call the test would never come back.
  platform::postToMain([&] {
    UIApplication::shared()->openURLContexts(contexts);
    UIApplication::shared()->terminate();
  });
  // A writable array closed by a null pointer, the form in which main receives its arguments.
  char name[] = "app";
  char* argv[] = {name, nullptr};

  int status = platform::UIApplicationMain(1, argv, std::nullopt, AppDelegate::kClassName);

  EXPECT_EQ(status, 0);
  // The last three entries come from terminate: the application leaves the active state and enters
  // the background before it is told that it ends. The single configuration request matches the
  // single scene.
  EXPECT_EQ(RecordingAppDelegate::calls,
            (std::vector<std::string>{"didFinishLaunching", "configurationForConnecting",
                                      "scene connected", "didBecomeActive", "willResignActive",
                                      "didEnterBackground", "willTerminate"}));
  // Guards the index 0 used below for sessions and also for scenes, which has the same length.
  ASSERT_EQ(observer_->sessions.size(), 1u);
  EXPECT_EQ(observer_->sessions[0]->role(), platform::UIWindowSceneSessionRoleApplication);
  EXPECT_EQ(observer_->sessions[0]->configuration()->name(), "Default Configuration");
  EXPECT_NE(std::dynamic_pointer_cast<platform::UIWindowScene>(observer_->scenes[0]), nullptr);
  ASSERT_EQ(observer_->openedContexts.size(), 1u);
  EXPECT_EQ(observer_->openedContexts[0], contexts);
  EXPECT_EQ(UIApplication::shared()->arguments(), std::vector<std::string>{"app"});
  EXPECT_FALSE(UIApplication::shared()->isRunning());
}

TEST_F(ShellTest, SigtermAndAFailedTaskAreSurvivedAndTheFormerEndsTheLoop) {
  ClassRegistry<platform::UIApplicationDelegate>::shared().add<RecordingAppDelegate>(
      AppDelegate::kClassName);
  platform::LogCapture log;
  // The exception must stop at the loop and become a log line. If it got out, the next task would
  // not run and UIApplicationMain would not return a status.
  platform::postToMain([] { throw std::runtime_error("page sent nonsense"); });
  // The default action of SIGTERM ends the process, so reaching the checks below means that the
  // running application handled it. It leads to the same willTerminate call and status 0 as an
  // ordinary end.
  platform::postToMain([] { std::raise(SIGTERM); });

  int status = platform::UIApplicationMain(0, nullptr, std::nullopt, AppDelegate::kClassName);

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(log.contains("[ui] A task on the main queue failed: page sent nonsense"));
  // Calling back() on an empty vector is undefined, hence the assertion first.
  ASSERT_FALSE(RecordingAppDelegate::calls.empty());
  EXPECT_EQ(RecordingAppDelegate::calls.back(), "willTerminate");
}

TEST_F(ShellTest, UnknownClassNamesAreReportedNotCrashedOn) {
  platform::LogCapture log;
  // Nothing was posted that could end a loop, so both calls have to return 1 by themselves. The
  // first gives an unknown delegate class, the second an unknown application class.
  EXPECT_EQ(platform::UIApplicationMain(0, nullptr, std::nullopt, "NoSuchDelegate"), 1);
  EXPECT_EQ(platform::UIApplicationMain(0, nullptr, "NoSuchApplication", std::nullopt), 1);
  EXPECT_TRUE(log.contains("[ui] No application delegate class named 'NoSuchDelegate'."));
  EXPECT_TRUE(log.contains("[ui] No application class named 'NoSuchApplication'."));

  // The override is private here, but the application calls it through the base class, where
  // access is decided.
  class MisnamingDelegate : public platform::UIApplicationDelegate {
    std::shared_ptr<platform::UISceneConfiguration>
    applicationConfigurationForConnectingSceneSession(
        UIApplication&, const std::shared_ptr<UISceneSession>& session,
        const UISceneConnectionOptions&) override {
      auto configuration = std::make_shared<platform::UISceneConfiguration>("Default Configuration",
                                                                            session->role());
      configuration->delegateClass = "NoSuchSceneDelegate";
      return configuration;
    }
  };
  // Replaces the delegate set in SetUp, so the next scene gets the configuration with the unknown
  // class name.
  application_->setDelegate(std::make_shared<MisnamingDelegate>());
  auto scene = application_->connectScene(platform::UIWindowSceneSessionRoleApplication);
  // The scene is still created and returned. It merely has no delegate, so code that uses a scene
  // must allow for null here.
  EXPECT_EQ(scene->delegate(), nullptr);
  EXPECT_TRUE(log.contains("[ui] No scene delegate class named 'NoSuchSceneDelegate'"));
}

}  // namespace
