// The bridge's hosting in the app: the bridge configuration file of the bundle, the plugins the
// view controller creates and loads, the page transport it starts, and the scene-event proxy's
// observers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bridge/bridge_view_controller.h"
#include "platform/bridge/logger.h"
#include "platform/bridge/scene_event_proxy.h"
#include "tests/support/probe_plugin.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::BridgeViewController;
using platform::Bundle;
using platform::Json;
using platform::PluginRegistry;
using testing_support::ProbePlugin;
using testing_support::ScratchFolder;

// An absent file and an empty one are separate cases: with nullopt no file is written and the
// missing-file line is expected, while an empty string writes a zero-length file that must be
// reported as invalid JSON.
struct ConfigurationCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file at all
  Json expectedSection;
  const char* logFragment;  // empty: nothing logged
};
// GoogleTest finds this through the namespace of the type; without it a failing case would be
// shown as raw bytes.
void PrintTo(const ConfigurationCase& test, std::ostream* out) { *out << test.name; }

class BridgeConfigurationTest : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(BridgeConfigurationTest, GivesThePluginItsSectionOrAnEmptyOneWithALogLine) {
  ScratchFolder folder;
  if (GetParam().file) folder.write("lumora.config.json", *GetParam().file);
  auto bundle = std::make_shared<Bundle>(Bundle::atPath(folder.path()));
  PluginRegistry registry;
  std::shared_ptr<ProbePlugin> probe;
  // The factory keeps the instance it returns in probe, so the checks below look at the very
  // plugin the controller created. If the controller never ran the factory, probe would stay null.
  registry.add("ProbePlugin", [&] { return probe = std::make_shared<ProbePlugin>("Probe"); });
  platform::LogCapture log;

  BridgeViewController controller(bundle, registry);

  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->loads(), 1);
  EXPECT_EQ(probe->sectionAtLoad(), GetParam().expectedSection);
  std::vector<std::string> bridgeLines;
  for (const auto& line : log.lines()) {
    // rfind with position 0 can match only at the start, so this is a prefix test; lines logged
    // under another prefix do not count against the expected number.
    if (line.rfind("[bridge] ", 0) == 0) bridgeLines.push_back(line);
  }
  // The streamed bridgeLines[0] is evaluated only when the expectation fails, which means that the
  // vector then has an element.
  if (std::string(GetParam().logFragment).empty()) {
    EXPECT_TRUE(bridgeLines.empty()) << bridgeLines[0];
  } else {
    ASSERT_EQ(bridgeLines.size(), 1u);
    EXPECT_NE(bridgeLines[0].find(GetParam().logFragment), std::string::npos) << bridgeLines[0];
    EXPECT_NE(bridgeLines[0].find("the plugins get empty configuration sections."),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BridgeConfigurationTest,
    testing::Values(
        ConfigurationCase{"Section",
                          R"({"plugins":{"Probe":{"skipNativeAuth":true,"providers":["phone"]},
                              "Other":{"x":1}}})",
                          {{"skipNativeAuth", true}, {"providers", {"phone"}}},
                          ""},
        ConfigurationCase{"NoSectionForThisPlugin", R"({"plugins":{"Other":{}}})", Json::object(),
                          ""},
        ConfigurationCase{"Missing", std::nullopt, Json::object(),
                          "No bridge configuration file 'lumora.config.json' in"},
        ConfigurationCase{"Malformed", R"({"plugins":{"Probe":{"skipNativeAuth":true})",
                          Json::object(), "is not valid JSON"},
        ConfigurationCase{"Empty", "", Json::object(), "is not valid JSON"},
        ConfigurationCase{"NotAnObject", R"(["plugins"])", Json::object(),
                          "does not hold a JSON object"},
        ConfigurationCase{"PluginsNotAnObject", R"({"plugins":["Probe"]})", Json::object(),
                          "The \"plugins\" value of"}),
    [](const auto& test) { return std::string(test.param.name); });

// The three middle plugins fail at different stages: the factory throws, the factory returns null,
// or the load throws. Last is registered after them, so its place in loaded proves that the
// controller goes on after those failures.
TEST(BridgeViewControllerTest, CreatesAndLoadsEveryRegisteredPluginAndSurvivesFailingOnes) {
  ScratchFolder folder;
  PluginRegistry registry;
  std::vector<std::string> loaded;
  // Makes a factory for a probe that adds its name to loaded when it loads. jsName is captured by
  // value because the parameter is gone once this outer lambda returns, whereas loaded lives until
  // the end of the test.
  auto probe = [&](const char* jsName) {
    return [&, jsName] {
      return std::make_shared<ProbePlugin>(
          jsName, [&](ProbePlugin& plugin) { loaded.push_back(plugin.jsName()); });
    };
  };
  registry.add("First", probe("First"));
  // The return type is spelled out because a body that only throws would be deduced to return
  // void, which does not fit a plugin factory.
  registry.add("Throwing", []() -> std::shared_ptr<platform::Plugin> {
    throw std::runtime_error("no memory for you");
  });
  registry.add("Null", [] { return std::shared_ptr<platform::Plugin>(); });
  registry.add("FailingLoad", [] {
    return std::make_shared<ProbePlugin>(
        "FailingLoad", [](ProbePlugin&) { throw std::runtime_error("bad load"); });
  });
  registry.add("Last", probe("Last"));
  platform::LogCapture log;

  BridgeViewController controller(std::make_shared<Bundle>(Bundle::atPath(folder.path())),
                                  registry);

  EXPECT_EQ(loaded, (std::vector<std::string>{"First", "Last"}));
  EXPECT_NE(controller.bridge().plugin("First"), nullptr);
  EXPECT_NE(controller.bridge().plugin("Last"), nullptr);
  EXPECT_TRUE(log.contains("Could not create an instance of 'Throwing': no memory for you"));
  EXPECT_TRUE(log.contains("[bridge] The plugin class 'Null' gave no plugin."));
  EXPECT_TRUE(log.contains("[bridge] Loading the plugin 'FailingLoad' failed: bad load."));

  // Nothing waits between the call and the checks, so the echo has to be answered before call()
  // returns, and exactly once, with the data it was given.
  std::vector<platform::CallAnswer> answers;
  auto status =
      controller.bridge().call("First", "echo", "1", {{"x", 1}},
                               [&](const platform::CallAnswer& a) { answers.push_back(a); });
  EXPECT_EQ(status, platform::Bridge::CallStatus::kDispatched);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].data, platform::JSObject({{"x", 1}}));
}

TEST(BridgeViewControllerTest, StartsThePageTransportOnceWhenItsViewLoadsAndStopsItWithItself) {
  // alive counts the transports in existence: it goes up on construction and down on destruction,
  // so 1 and then 0 show that the controller held one and released it.
  struct CountingTransport : platform::PageTransport {
    explicit CountingTransport(int& alive) : alive_(alive) { ++alive_; }
    ~CountingTransport() override { --alive_; }
    int& alive_;
  };
  int alive = 0;
  int started = 0;
  // The factory is a static setting shared by the controllers, and this one refers to locals of
  // the test, so it has to be replaced before the test ends.
  BridgeViewController::setPageTransportFactory([&](BridgeViewController& controller) {
    ++started;
    EXPECT_NE(controller.bridge().plugin("Probe"), nullptr) << "plugins load before the page";
    return std::make_unique<CountingTransport>(alive);
  });
  ScratchFolder folder;
  PluginRegistry registry;
  registry.add("ProbePlugin", [] { return std::make_shared<ProbePlugin>("Probe"); });
  {
    BridgeViewController controller(std::make_shared<Bundle>(Bundle::atPath(folder.path())),
                                    registry);
    EXPECT_EQ(started, 0) << "not before the view is needed";
    controller.loadViewIfNeeded();
    controller.loadViewIfNeeded();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(alive, 1);
    EXPECT_NE(controller.pageTransport(), nullptr);
  }
  EXPECT_EQ(alive, 0);

  BridgeViewController::setPageTransportFactory(
      [](BridgeViewController&) -> std::unique_ptr<platform::PageTransport> {
        throw std::runtime_error("port in use");
      });
  platform::LogCapture log;
  BridgeViewController failing(std::make_shared<Bundle>(Bundle::atPath(folder.path())), registry);
  // The factory's exception must not leave loadViewIfNeeded; it ends up as a log line and a null
  // transport.
  failing.loadViewIfNeeded();
  EXPECT_EQ(failing.pageTransport(), nullptr);
  EXPECT_TRUE(log.contains("failed: port in use."));
  BridgeViewController::setPageTransportFactory(nullptr);
}

TEST(SceneEventProxyTest, ObserversHearEveryEventInOrderUntilTheyAreGone) {
  struct Observer : platform::SceneEventObserver {
    Observer(std::vector<std::string>& heard, std::string name, bool fails = false)
        : heard_(heard), name_(std::move(name)), fails_(fails) {}
    void sceneOpenURLContexts(const std::shared_ptr<platform::UIScene>&,
                              const platform::UIOpenURLContexts& contexts) override {
      heard_.push_back(name_ + " " + contexts.begin()->url);
      if (fails_) throw std::runtime_error("observer broke");
    }
    std::vector<std::string>& heard_;
    std::string name_;
    bool fails_;
  };
  auto& proxy = platform::SceneEventProxy::shared();
  proxy.clearReceivedEvents();
  std::vector<std::string> heard;
  auto failing = std::make_shared<Observer>(heard, "failing", true);
  auto kept = std::make_shared<Observer>(heard, "kept");
  auto removed = std::make_shared<Observer>(heard, "removed");
  proxy.addObserver(failing);
  proxy.addObserver(kept);
  proxy.addObserver(removed);
  auto scene = std::make_shared<platform::UIScene>(nullptr);
  platform::LogCapture log;

  proxy.sceneOpenURLContexts(scene, {{"a://1", {}}});
  proxy.removeObserver(removed.get());
  failing.reset();
  proxy.sceneOpenURLContexts(scene, {{"a://2", {}}});

  EXPECT_EQ(heard, (std::vector<std::string>{"failing a://1", "kept a://1", "removed a://1",
                                             "kept a://2"}));
  EXPECT_TRUE(log.contains("[bridge] A scene event observer failed: observer broke"));
  proxy.removeObserver(kept.get());
}

TEST(SceneEventProxyTest, KeepsOnlyTheMostRecentEvents) {
  auto& proxy = platform::SceneEventProxy::shared();
  proxy.clearReceivedEvents();
  auto scene = std::make_shared<platform::UIScene>(nullptr);
  const auto total = platform::SceneEventProxy::kRecordedEvents + 5;
  for (std::size_t i = 0; i < total; ++i) {
    proxy.sceneOpenURLContexts(scene, {{"a://" + std::to_string(i), {}}});
  }

  auto events = proxy.receivedEvents();

  ASSERT_EQ(events.size(), platform::SceneEventProxy::kRecordedEvents);
  EXPECT_EQ(events.front().urlContexts.begin()->url, "a://5");
  EXPECT_EQ(events.back().urlContexts.begin()->url, "a://" + std::to_string(total - 1));
}

}  // namespace
