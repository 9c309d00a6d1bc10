// The page server as the app starts it: the one page line on standard output, the run file, and a
// URL posted to the control endpoint reaching the scene delegate and the bridge's scene-event
// proxy.
#include "platform/transport/page_transport.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "platform/app_environment.h"
#include "platform/asio.h"
#include "platform/bridge/logger.h"
#include "platform/bridge/scene_event_proxy.h"
#include "platform/bundle.h"
#include "platform/transport/run_file.h"
#include "platform/ui/application.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::JSObject;
using platform::SceneEvent;

// "Page: http://127.0.0.1:PORT/#token=TOKEN\n", with a port and 64 hex digits of token.
bool isPageLine(const std::string& text) {
  // The checks run from the outside in: the fixed start and final newline first, then the text
  // between them split at the "/#token=" marker.
  const std::string start = "Page: http://127.0.0.1:";
  const std::string middle = "/#token=";
  if (!text.starts_with(start) || !text.ends_with("\n")) return false;
  // The search begins after the fixed start, so a marker found right there means the port is
  // empty, and the line is refused.
  const std::size_t slash = text.find(middle, start.size());
  if (slash == std::string::npos || slash == start.size()) return false;
  const std::string port = text.substr(start.size(), slash - start.size());
  const std::string token = text.substr(slash + middle.size());
  // The token still carries the closing newline, so 64 hex digits make a size of 65. The first
  // character that is not a hex digit must then be the newline at index 64; a bad digit earlier,
  // say at index 10, gives 10 and fails.
  return port.find_first_not_of("0123456789") == std::string::npos && token.size() == 65 &&
         token.find_first_not_of("0123456789abcdef") == 64;
}

TEST(PageTransportTest, EmulatorAddressesBecomeHostAndPort) {
  struct Case {
    std::string address;
    std::optional<JSObject> entry;
  };
  // The host and port part at a colon, and an IPv6 host needs brackets, which are dropped from the
  // entry. Refused are a missing host or port, empty or unclosed brackets, bare IPv6, a port with
  // letters, and ports outside 1 to 65535, with 0 and 65536 testing both edges.
  const std::vector<Case> cases = {
      {"127.0.0.1:9099", JSObject{{"host", "127.0.0.1"}, {"port", 9099}}},
      {"localhost:1", JSObject{{"host", "localhost"}, {"port", 1}}},
      {"[::1]:9099", JSObject{{"host", "::1"}, {"port", 9099}}},
      {"", std::nullopt},
      {"9099", std::nullopt},
      {":9099", std::nullopt},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:9a", std::nullopt},
      {"::1:9099", std::nullopt},
      {"[::1:9099", std::nullopt},
      {"[]:9099", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(platform::emulatorEntry(c.address), c.entry);
  }
}

TEST(PageTransportTest, TheBundlesOwnRuntimeComesFirst) {
  testing_support::ScratchFolder bundle;
  // With no runtime in the bundle, the answer falls back to a folder named "web". Only its last
  // path part is checked.
  EXPECT_EQ(platform::pageRuntimeFolder(bundle.path()).filename(), "web");
  // An empty script is enough to change the answer, so the choice does not depend on what the
  // script contains.
  bundle.write("runtime/lumora-bridge.js", "");
  EXPECT_EQ(platform::pageRuntimeFolder(bundle.path()), bundle.path() / "runtime");
}

TEST(PageTransportTest, TheAppPrintsItsPageAndOpensPostedUrlsThroughItsSceneDelegate) {
  testing_support::ScratchFolder bundle;
  testing_support::ScratchFolder data;
  bundle.write("public/index.html", "<h1>page</h1>");
  platform::Bundle::setMain(
      std::make_shared<platform::Bundle>(platform::Bundle::atPath(bundle.path())));
  platform::LaunchSettings settings;
  settings.bundleFolder = bundle.path();
  settings.dataFolder = data.path();
  // Port 0 lets the system pick a free port, so the test cannot clash with a server that is
  // already running.
  settings.flags = {{"port", "0"}};
  platform::setLaunchSettings(settings);
  platform::ClassRegistry<platform::UIApplicationDelegate>::shared().add<AppDelegate>(
      AppDelegate::kClassName);
  platform::ClassRegistry<platform::UISceneDelegate>::shared().add<SceneDelegate>(
      SceneDelegate::kClassName);
  // The proxy is shared by the whole process. Events left by an earlier test would upset the count
  // of two below.
  platform::SceneEventProxy::shared().clearReceivedEvents();
  platform::installPageServerTransport();

  const std::string url = "app-1-123-ios-abc:/callback?state=x&code=y";
  // No value means the hand-over succeeded, so the starting text keeps a call that never ran from
  // looking like success.
  std::optional<std::string> handOver = "not tried";
  // UIApplicationMain holds this thread until the app terminates, so the second start has to act
  // from another one. It captures locals by reference, which is sound because the thread is joined
  // before they go away.
  std::thread outside([&] {
    // The second start of the app: it finds the running one through the run file.
    for (int i = 0; i < 500 && !platform::readRunFile(data.path()); ++i) {
      // 500 tries of 10 ms bound the wait at about five seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The data folder is the only link to the running app: its run file tells this call where to
    // post.
    handOver = platform::openUrlInRunningApp(data.path(), url);
    for (int i = 0; i < 500 && platform::SceneEventProxy::shared().receivedEvents().size() < 2;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This runs even when a wait above gave up. Without it UIApplicationMain would not return, and
    // the test would hang instead of failing.
    platform::UIApplication::shared()->terminate();
  });
  testing::internal::CaptureStdout();
  int status = platform::UIApplicationMain(0, nullptr, std::nullopt, AppDelegate::kClassName);
  const std::string out = testing::internal::GetCapturedStdout();
  // The join comes before handOver is read, so the other thread's write is complete and visible.
  outside.join();

  EXPECT_EQ(status, 0);
  EXPECT_FALSE(platform::pageTransportFailed());
  EXPECT_TRUE(isPageLine(out)) << out;
  EXPECT_EQ(handOver, std::nullopt);
  auto events = platform::SceneEventProxy::shared().receivedEvents();
  // An assertion that stops the test, because both events are indexed next. The connect event must
  // come before the URL event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, SceneEvent::Kind::kConnect);
  EXPECT_EQ(events[1].kind, SceneEvent::Kind::kOpenURLContexts);
  const platform::UIOpenURLContexts expected = {{url, {}}};
  EXPECT_EQ(events[1].urlContexts, expected);
  // The URLs went to the scene that connected.
  EXPECT_FALSE(events[0].scene.owner_before(events[1].scene) ||
               events[1].scene.owner_before(events[0].scene));
  // The run file leaves with the app.
  EXPECT_FALSE(platform::readRunFile(data.path()));

  // The factory and the main bundle outlive the test, while its scratch folders do not, so both
  // are reset for the next test.
  platform::BridgeViewController::setPageTransportFactory(nullptr);
  platform::Bundle::setMain(nullptr);
}

// Last in this file: a failed start stays recorded for the rest of the process.
TEST(PageTransportTest, AnAppWhosePortIsTakenSaysSoAndEnds) {
  platform::asio::io_context context;
  // Binding to port 0 on loopback takes a free port and keeps it for as long as the acceptor
  // lives, which is the whole test.
  platform::asio::ip::tcp::acceptor taken(context, {platform::asio::ip::address_v4::loopback(), 0});
  testing_support::ScratchFolder bundle;
  testing_support::ScratchFolder data;
  platform::Bundle::setMain(
      std::make_shared<platform::Bundle>(platform::Bundle::atPath(bundle.path())));
  platform::LaunchSettings settings;
  settings.bundleFolder = bundle.path();
  settings.dataFolder = data.path();
  // The app is told to use the very port the acceptor holds, so its own listen must fail.
  settings.flags = {{"port", std::to_string(taken.local_endpoint().port())}};
  platform::setLaunchSettings(settings);
  platform::ClassRegistry<platform::UIApplicationDelegate>::shared().add<AppDelegate>(
      AppDelegate::kClassName);
  platform::ClassRegistry<platform::UISceneDelegate>::shared().add<SceneDelegate>(
      SceneDelegate::kClassName);
  platform::installPageServerTransport();
  platform::LogCapture log;

  testing::internal::CaptureStdout();
  // No second thread calls terminate here. The call returns only because the app stops itself
  // after the failed start.
  platform::UIApplicationMain(0, nullptr, std::nullopt, AppDelegate::kClassName);
  // No page line may appear, since nothing would answer at that address.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  EXPECT_TRUE(platform::pageTransportFailed());
  EXPECT_TRUE(log.contains("[bridge] The page server cannot listen on 127.0.0.1:" +
                           settings.flags["port"]));
  EXPECT_TRUE(log.contains("The page cannot be served. The app stops."));
  // A run file left here would send a second start to a server that never listened.
  EXPECT_FALSE(platform::readRunFile(data.path()));
  platform::BridgeViewController::setPageTransportFactory(nullptr);
  platform::Bundle::setMain(nullptr);
}

}  // namespace
