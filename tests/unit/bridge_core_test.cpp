/*
 * Checks plugin calls and the bridge's event delivery directly, without a page or a dispatcher. A
 * plugin call reads typed options and passes on one answer. The bridge hands events to listeners,
 * or keeps those marked as retained until a listener for that plugin and event name arrives.
 * Listeners can belong to a page and leave with it.
 */
#include <gtest/gtest.h>

#include "platform/bridge/bridge.h"
#include "platform/log/log_capture.h"

namespace {

using platform::Bridge;
using platform::CallAnswer;
using platform::JSObject;
using platform::PluginCall;

TEST(PluginCallTest, TypedGettersFollowTheirRules) {
  PluginCall call(
      "1", "m", JSObject{{"s", ""}, {"n", 5}, {"b", true}, {"o", {{"k", 1}}}, {"f", 1.5}}, nullptr);
  // An empty string is a value, not an absent one.
  EXPECT_EQ(call.getString("s"), std::optional<std::string>(""));
  EXPECT_EQ(call.getString("n"), std::nullopt);
  EXPECT_EQ(call.getString("missing", "d"), "d");
  EXPECT_TRUE(call.getBool("b", false));
  // A number is no bool, so the given default comes back.
  EXPECT_TRUE(call.getBool("n", true));
  EXPECT_TRUE(call.getObject("o").has_value());
  EXPECT_FALSE(call.getObject("s").has_value());
  EXPECT_EQ(call.getInt("n"), 5);
  // 1.5 is not cut down to 1.
  EXPECT_EQ(call.getInt("f"), std::nullopt);
}

TEST(PluginCallTest, OnlyTheFirstAnswerReachesThePage) {
  std::vector<CallAnswer> answers;
  PluginCall call("1", "m", JSObject::object(), [&](const CallAnswer& a) { answers.push_back(a); });
  call.reject("first");
  call.resolve();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message, "first");
  EXPECT_FALSE(answers[0].code.has_value());
}

TEST(BridgeTest, RetainedEventsReachTheFirstListenerInOrder) {
  Bridge bridge;
  bridge.notifyListeners("P", "e", {{"n", 1}}, true);
  bridge.notifyListeners("P", "e", {{"n", 2}}, true);
  bridge.notifyListeners("P", "other", {{"n", 3}}, false);
  std::vector<int> seen;
  bridge.addListener("P", "e", [&](const JSObject& d) { seen.push_back(d["n"].get<int>()); });
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  // Sent with `retain` false while nobody listened, so it is gone.
  EXPECT_EQ(bridge.retainedCount("P", "other"), 0u);
  bridge.notifyListeners("P", "e", {{"n", 4}}, true);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
}

TEST(BridgeTest, RetainedEventsAreBoundedAndLatestOnlyNamesKeepOne) {
  platform::LogCapture log;
  Bridge bridge;
  bridge.retainLatestOnly("P", "state");
  for (int n = 1; n <= 100; ++n) {
    bridge.notifyListeners("P", "e", {{"n", n}}, true);
    bridge.notifyListeners("P", "state", {{"n", n}}, true);
  }
  // Both names got 100 events. The bounded one dropped its oldest, with a warning each.
  EXPECT_EQ(bridge.retainedCount("P", "e"), Bridge::kRetainedLimit);
  EXPECT_EQ(bridge.retainedCount("P", "state"), 1u);
  // One line per dropped event of the bounded name, none for the superseded ones.
  EXPECT_EQ(log.lines(platform::logging::Level::kWarning).size(), 100 - Bridge::kRetainedLimit);
  EXPECT_FALSE(log.contains("state"));

  std::vector<int> seen;
  bridge.addListener("P", "e", [&](const JSObject& d) { seen.push_back(d["n"].get<int>()); });
  bridge.addListener("P", "state", [&](const JSObject& d) { seen.push_back(d["n"].get<int>()); });
  // Events 93 to 100 of "e", then the single kept "state".
  EXPECT_EQ(seen, (std::vector<int>{93, 94, 95, 96, 97, 98, 99, 100, 100}));

  bridge.removeAllListeners("P");
  // With the listeners removed, this event is retained again, which gives `dropRetained` something
  // to drop.
  bridge.notifyListeners("P", "e", {{"n", 1}}, true);
  bridge.dropRetained("P", "e");
  EXPECT_EQ(bridge.retainedCount("P", "e"), 0u);
}

TEST(BridgeTest, ListenersOfAReplacedPageAreGone) {
  Bridge bridge;
  int first = 0, second = 0;
  bridge.addListener(
      "P", "e", [&](const JSObject&) { ++first; }, 1);
  bridge.addListener(
      "P", "e", [&](const JSObject&) { ++second; }, 2);
  // Removes by owner number, so page 2's listener for the same event stays.
  bridge.removeListenersOf(1);
  bridge.notifyListeners("P", "e", JSObject::object(), true);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
