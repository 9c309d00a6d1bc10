// Phone-number sign-in from the page through the real plugin and client to the local
// Authentication emulator (test mode: no proof of the app), with the SMS code read from the
// emulator's verification-code list.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "tests/support/auth_harness.h"
#include "tests/support/emulator_peer.h"
#include "tests/support/real_core_app.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::CallAnswer;
using platform::JSObject;
using testing_support::emulatorAddress;
using testing_support::kEmulatorNotSet;
using testing_support::RealPlugin;
using testing_support::ScratchFolder;
using testing_support::uniquePhoneNumber;
using testing_support::verificationCodeFor;

// page() builds a plugin on the fixture's folder, sendCode() starts a flow and yields the
// verification ID, and confirm() looks up the emulator's code for that ID and submits both.
// GoogleTest makes a new fixture object for each test.
class PhoneEmulatorTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a run with no emulator address
  // stops with this message instead of failing in a later call.
  void SetUp() override { ASSERT_FALSE(emulatorAddress().empty()) << kEmulatorNotSet; }

  // The plugin with the phone provider; the app's delegate forwards notifications to the client.
  std::unique_ptr<RealPlugin> page(bool skipNativeAuth = false) {
    service::ClientSettings settings;
    // The lambda captures the fixture, so the plugin must not outlive it; the tests keep the
    // plugin in a local, which is destroyed first.
    settings.phone.deliverToAppDelegate = [this](const platform::Json& userInfo) {
      AppDelegate delegate;
      delegate.applicationDidReceiveRemoteNotification(application, userInfo, {});
      return true;
    };
    return std::make_unique<RealPlugin>(
        dir.path(), emulatorAddress(), settings,
        platform::Json{{"providers", {"phone"}}, {"skipNativeAuth", skipNativeAuth}});
  }
  // Starts `method` for `number` and waits for "phoneCodeSent"; returns its verification ID.
  std::string sendCode(RealPlugin& plugin, const std::string& method, const std::string& number,
                       JSObject extra = JSObject::object()) {
    // The count is taken before the call so an event from an earlier code can't end the wait: on a
    // third send it is 2, and the wait lasts until it reaches 3. Callers listen for the event
    // first.
    const auto before = plugin.events("phoneCodeSent").size();
    extra["phoneNumber"] = number;
    const CallAnswer started = plugin.call(method, extra);
    EXPECT_EQ(started.kind, CallAnswer::Kind::kResolve) << started.message;
    // The call resolves before the code is sent.
    EXPECT_EQ(plugin.events("phoneCodeSent").size(), before);
    if (!platform::runMainQueueUntil([&] { return plugin.events("phoneCodeSent").size() > before; },
                                     std::chrono::seconds(10))) {
      // The fatal ASSERT macros can't be used in a function that returns a value, so a timeout is
      // recorded and an empty ID returned.
      ADD_FAILURE() << "no phoneCodeSent";
      return "";
    }
    return plugin.events("phoneCodeSent").back()["verificationId"];
  }
  CallAnswer confirm(RealPlugin& plugin, const std::string& verificationId) {
    const auto code = verificationCodeFor(verificationId);
    EXPECT_TRUE(code) << "the emulator holds no code for " << verificationId;
    return plugin.call("confirmVerificationCode", {{"verificationId", verificationId},
                                                   {"verificationCode", code.value_or("")}});
  }

  platform::UIApplication application;
  ScratchFolder dir;
};

TEST_F(PhoneEmulatorTest, AnEarlyCodeSentEventReachesTheFirstListenerAndTheCodeSignsIn) {
  auto plugin = page();
  const std::string number = uniquePhoneNumber();
  // The plugin is called directly because sendCode() waits for a heard event, and this page has no
  // listener yet.
  const CallAnswer started = plugin->call("signInWithPhoneNumber", {{"phoneNumber", number}});
  ASSERT_EQ(started.kind, CallAnswer::Kind::kResolve) << started.message;
  // The page listens only after the code was sent; the event waited for it.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return plugin->retained("phoneCodeSent") > 0; }));
  plugin->listen("phoneCodeSent");
  // No queue is run between listen() and this check, so the retained event must be handed over
  // within listen() itself, and once.
  ASSERT_EQ(plugin->events("phoneCodeSent").size(), 1u);
  const std::string verificationId = plugin->events("phoneCodeSent")[0]["verificationId"];
  ASSERT_FALSE(verificationId.empty());

  // The wrong code goes first to show that a refused attempt leaves the verification ID usable:
  // the right code is then accepted for the same ID.
  const CallAnswer wrong = plugin->call(
      "confirmVerificationCode", {{"verificationId", verificationId}, {"verificationCode", "0"}});
  EXPECT_EQ(wrong.kind, CallAnswer::Kind::kReject);
  EXPECT_EQ(wrong.code, "auth/invalid-verification-code") << wrong.message;

  const CallAnswer signedIn = confirm(*plugin, verificationId);
  ASSERT_EQ(signedIn.kind, CallAnswer::Kind::kResolve) << signedIn.message;
  EXPECT_EQ((*signedIn.data)["user"]["phoneNumber"], number);
  EXPECT_EQ((*signedIn.data)["additionalUserInfo"]["providerId"], "phone");
  EXPECT_EQ((*signedIn.data)["additionalUserInfo"]["isNewUser"], true);
  EXPECT_EQ(plugin->client().currentUser()->phoneNumber, number);
}

TEST_F(PhoneEmulatorTest, LinkingANumberAndANumberOfAnotherAccountGives17025) {
  auto plugin = page();
  plugin->listen("phoneCodeSent");
  // One account owns `taken`.
  const std::string taken = uniquePhoneNumber();
  ASSERT_EQ(confirm(*plugin, sendCode(*plugin, "signInWithPhoneNumber", taken)).kind,
            CallAnswer::Kind::kResolve);
  ASSERT_EQ(plugin->call("signOut").kind, CallAnswer::Kind::kResolve);

  const CallAnswer anonymous = plugin->call("signInAnonymously");
  ASSERT_EQ(anonymous.kind, CallAnswer::Kind::kResolve) << anonymous.message;
  const std::string uid = (*anonymous.data)["user"]["uid"];
  const std::string number = uniquePhoneNumber();
  const CallAnswer linked = confirm(*plugin, sendCode(*plugin, "linkWithPhoneNumber", number));
  ASSERT_EQ(linked.kind, CallAnswer::Kind::kResolve) << linked.message;
  EXPECT_EQ((*linked.data)["user"]["uid"], uid);
  EXPECT_EQ((*linked.data)["user"]["phoneNumber"], number);

  // The phone provider is removed first, so that the next link is refused because `taken` belongs
  // to another account and not because this user already has a phone.
  const CallAnswer inUse = plugin->call("unlink", {{"providerId", "phone"}});
  ASSERT_EQ(inUse.kind, CallAnswer::Kind::kResolve) << inUse.message;
  const CallAnswer refused = confirm(*plugin, sendCode(*plugin, "linkWithPhoneNumber", taken));
  EXPECT_EQ(refused.kind, CallAnswer::Kind::kReject);
  EXPECT_EQ(refused.code, "auth/credential-already-in-use") << refused.message;
  EXPECT_EQ(plugin->client().currentUser()->uid, uid);
}

TEST_F(PhoneEmulatorTest, SkippingNativeAuthLeavesTheClientSignedOut) {
  auto plugin = page();
  plugin->listen("phoneCodeSent");
  // The option travels with the call that starts the flow. confirm() passes none and page() left
  // the plugin's own setting false, so the flow has to remember the option until the code is
  // confirmed.
  const std::string id =
      sendCode(*plugin, "signInWithPhoneNumber", uniquePhoneNumber(), {{"skipNativeAuth", true}});
  const CallAnswer skipped = confirm(*plugin, id);
  ASSERT_EQ(skipped.kind, CallAnswer::Kind::kResolve) << skipped.message;
  // Comparing the dumped text pins the exact keys and their order, so an extra field in the
  // credential would fail the test too.
  EXPECT_EQ(skipped.data->dump(),
            R"({"user":null,"credential":{"providerId":"phone"},"additionalUserInfo":null})");
  EXPECT_FALSE(plugin->client().currentUser());
}

TEST_F(PhoneEmulatorTest, AnInvalidNumberIsReportedAsAVerificationFailure) {
  auto plugin = page();
  plugin->listen("phoneVerificationFailed");
  // The call resolves even for "12", because it answers before the code is sent; the refusal can
  // reach the page just as an event.
  ASSERT_EQ(plugin->call("signInWithPhoneNumber", {{"phoneNumber", "12"}}).kind,
            CallAnswer::Kind::kResolve);
  ASSERT_TRUE(platform::runMainQueueUntil(
      [&] { return !plugin->events("phoneVerificationFailed").empty(); }));
  // The service's detail ("INVALID_PHONE_NUMBER : <detail>") is the message.
  EXPECT_FALSE(plugin->events("phoneVerificationFailed")[0]["message"].get<std::string>().empty());
}

}  // namespace
