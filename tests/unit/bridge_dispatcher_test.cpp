// The bridge dispatcher fed with messages, without sockets: where answers go, the page message
// types the app adds, and one page at a time.
#include "platform/transport/bridge_dispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/main_queue.h"

namespace {

using platform::JSObject;
using platform::PageMessage;

// A page that records what it is sent.
class RecordingPage : public platform::PageChannel {
 public:
  // The owner number ties listeners added through this page to it, so the bridge can remove them
  // when the page goes.
  explicit RecordingPage(platform::Bridge::ListenerOwner owner) : owner_(owner) {}
  platform::Bridge::ListenerOwner owner() const override { return owner_; }
  // Frames are parsed as they arrive, so tests can look into their fields or dump them to compare
  // the whole text.
  void send(std::string frame) override { frames.push_back(JSObject::parse(frame)); }
  // Keeps the code for the test to read; 0 means that the page has not been closed.
  void close(std::uint16_t code, std::string) override { closeCode = code; }

  std::vector<JSObject> frames;
  int closeCode = 0;

 private:
  platform::Bridge::ListenerOwner owner_;
};

// Offers one method for each way of answering: at once, at once after an event, and later by the
// test through `held`.
class EchoPlugin : public platform::Plugin {
 public:
  std::string identifier() const override { return "EchoPlugin"; }
  std::string jsName() const override { return "Echo"; }
  const std::vector<platform::PluginMethod>& pluginMethods() const override {
    // Static because the method returns a reference, which has to stay valid after the call.
    static const std::vector<platform::PluginMethod> methods = {{"echo"}, {"emit"}, {"hold"}};
    return methods;
  }
  bool invoke(const std::string& method, const platform::PluginCallPtr& call) override {
    if (method == "hold") {
      held.push_back(call);  // answered later by the test
      return true;
    }
    // The event goes out before the answer, so a listening page gets the event frame first. It is
    // not retained: with no listener it is lost.
    if (method == "emit") notifyListeners("ping", call->options(), false);
    call->resolve(call->options());
    // Any name other than "hold" would be resolved here, so the error the tests expect for "nope"
    // has to come from the dispatcher or the bridge, going by the list in `pluginMethods`.
    return true;
  }

  std::vector<platform::PluginCallPtr> held;
};

PageMessage read(const std::string& text) { return platform::readPageMessage(text); }

// Each test gets a fresh bridge and plugin but makes its own dispatcher, because some need extra
// message types.
class BridgeDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { bridge_.registerPlugin(plugin_); }

  // Brings a page up as if it had just authenticated, under an owner number of its own. The
  // "ready" frame is checked and removed, so index 0 is the first frame the test itself causes.
  std::shared_ptr<RecordingPage> connect(platform::BridgeDispatcher& dispatcher) {
    auto page = std::make_shared<RecordingPage>(nextOwner_++);
    dispatcher.pageAuthenticated(page);
    EXPECT_EQ(page->frames.at(0)["type"], "ready");
    page->frames.clear();
    return page;
  }

  std::shared_ptr<EchoPlugin> plugin_ = std::make_shared<EchoPlugin>();
  platform::Bridge bridge_;
  platform::Bridge::ListenerOwner nextOwner_ = 1;
};

// The page's calls share one answer sink, so each answer must find its own call's id, whatever
// the id's form and whatever order the answers come in.
TEST_F(BridgeDispatcherTest, EachAnswerEchoesItsOwnCallbackIdAsSent) {
  // The first two cases carry the same text "1" to the plugin, but one id was sent as a string and
  // the other as a number. Each answer has to return the form that was sent.
  struct Case {
    const char* callbackId;  // as JSON in the frame
    const char* pluginText;  // what the plugin call carries
  };
  const Case cases[] = {
      {R"("1")", "1"},
      {"1", "1"},
      {"-5", "-5"},
      {"18446744073709551615", "18446744073709551615"},  // past the plain scan: the parser's
      {R"("a\"b\u00e9")", "a\"b\xc3\xa9"},
      {R"("a-callback-id-longer-than-a-short-string")", "a-callback-id-longer-than-a-short-string"},
  };
  platform::BridgeDispatcher dispatcher(bridge_);
  auto page = connect(dispatcher);
  for (const auto& c : cases) {
    // The id is pasted in as raw JSON, so the quotes and escapes in the table reach the reader
    // unchanged.
    dispatcher.handle(page, read(std::string(R"({"type":"call","callbackId":)") + c.callbackId +
                                 R"(,"pluginId":"Echo","methodName":"hold"})"));
  }
  // All six calls must be waiting before the first is answered, or the order of the answers would
  // prove nothing.
  ASSERT_EQ(plugin_->held.size(), std::size(cases));
  // Answered last first, each with the text its call carries.
  for (auto call = plugin_->held.rbegin(); call != plugin_->held.rend(); ++call) {
    (*call)->resolve({{"id", (*call)->callbackId()}});
  }
  ASSERT_EQ(page->frames.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Answers were given in reverse, so frame 0 belongs to the last case: 6 - 1 - 0 = 5.
    const auto& c = cases[std::size(cases) - 1 - i];
    SCOPED_TRACE(c.callbackId);
    // Compared as JSON values, where the string "1" and the number 1 differ.
    EXPECT_EQ(page->frames[i]["callbackId"], JSObject::parse(c.callbackId));
    EXPECT_EQ(page->frames[i]["data"]["id"], c.pluginText);
  }
}

TEST_F(BridgeDispatcherTest, AnswersAndEventsGoToThePageThatAsked) {
  platform::BridgeDispatcher dispatcher(bridge_);
  // No page has connected yet, so there is nobody to send to.
  EXPECT_FALSE(dispatcher.sendToPage("{}"));
  auto page = connect(dispatcher);
  dispatcher.handle(page, read(R"({"type":"addListener","callbackId":1,"pluginId":"Echo",)"
                               R"("eventName":"ping"})"));
  dispatcher.handle(page, read(R"({"type":"call","callbackId":"c","pluginId":"Echo",)"
                               R"("methodName":"emit","options":{"n":1}})"));
  dispatcher.handle(page, read(R"({"type":"call","callbackId":"d","pluginId":"Echo",)"
                               R"("methodName":"nope"})"));
  // Four frames for three messages: the answer to addListener, the event and then the result of
  // "emit", and the error for the unknown method.
  ASSERT_EQ(page->frames.size(), 4u);
  EXPECT_EQ(page->frames[0]["data"]["listenerId"].is_string(), true);
  EXPECT_EQ(page->frames[1].dump(),
            R"({"type":"event","pluginId":"Echo","eventName":"ping","data":{"n":1}})");
  EXPECT_EQ(page->frames[2].dump(),
            R"({"type":"result","callbackId":"c","success":true,"data":{"n":1}})");
  EXPECT_EQ(page->frames[3]["error"]["message"], "The plugin \"Echo\" has no method \"nope\".");
  EXPECT_TRUE(dispatcher.sendToPage(R"({"type":"x"})"));
  EXPECT_EQ(page->frames.back().dump(), R"({"type":"x"})");
}

TEST_F(BridgeDispatcherTest, MessageTypesTheAppAddsReachTheirHandler) {
  std::vector<std::pair<JSObject, JSObject>> handled;
  platform::PageMessageTypes types;
  // The handler gets the sending page and the callback id, and has to send the answer itself.
  types["sheetAnswer"] = [&](const std::shared_ptr<platform::PageChannel>& from,
                             const platform::CallbackId& callbackId, JSObject message) {
    // `value` gives the id back as JSON, so the number 7 can be compared as a number below.
    handled.emplace_back(callbackId.value(), message);
    from->send(platform::successMessage(callbackId, std::nullopt));
  };
  platform::BridgeDispatcher dispatcher(bridge_, types);
  auto page = connect(dispatcher);
  dispatcher.handle(page, read(R"({"type":"sheetAnswer","callbackId":7,"choice":"ok"})"));
  // Nothing is registered for this type, so the dispatcher answers with an error under the same
  // callback id instead of staying silent.
  dispatcher.handle(page, read(R"({"type":"sheetQuestion","callbackId":8})"));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].first, 7);
  EXPECT_EQ(handled[0].second["choice"], "ok");
  ASSERT_EQ(page->frames.size(), 2u);
  EXPECT_EQ(page->frames[0].dump(), R"({"type":"result","callbackId":7,"success":true})");
  EXPECT_EQ(page->frames[1].dump(),
            R"({"type":"result","callbackId":8,"success":false,)"
            R"("error":{"message":"Unknown message type \"sheetQuestion\"."}})");
}

TEST_F(BridgeDispatcherTest, ANewerPageReplacesTheOlderAndStopEndsBoth) {
  platform::BridgeDispatcher dispatcher(bridge_);
  auto older = connect(dispatcher);
  dispatcher.handle(older, read(R"({"type":"addListener","callbackId":1,"pluginId":"Echo",)"
                                R"("eventName":"ping"})"));
  // Connecting a second page is enough to make the dispatcher close the first.
  auto newer = connect(dispatcher);
  EXPECT_EQ(older->closeCode, 4000);
  // Emptied so that any frame found here later must have been sent after the replacement.
  older->frames.clear();
  // The older page's last messages find nobody, and its listener went with it.
  dispatcher.handle(older, read(R"({"type":"call","callbackId":2,"pluginId":"Echo",)"
                                R"("methodName":"emit"})"));
  EXPECT_TRUE(older->frames.empty());
  dispatcher.handle(newer, read(R"({"type":"call","callbackId":3,"pluginId":"Echo",)"
                                R"("methodName":"emit"})"));
  EXPECT_TRUE(older->frames.empty());
  // Just the result: the new page has not asked for "ping", and the event is not kept for it.
  ASSERT_EQ(newer->frames.size(), 1u);
  dispatcher.pageClosed(older);  // late news of the older page changes nothing
  // Still delivered, because the page that closed was not the current one. This adds the newer
  // page's second frame.
  EXPECT_TRUE(dispatcher.sendToPage("{}"));
  dispatcher.stop();
  EXPECT_FALSE(dispatcher.sendToPage("{}"));
  dispatcher.handle(newer, read(R"({"type":"call","callbackId":4,"pluginId":"Echo",)"
                                R"("methodName":"echo"})"));
  // The result of call 3 and the "{}" from above. Call 4 came after `stop` and added nothing.
  EXPECT_EQ(newer->frames.size(), 2u);
}

}  // namespace
