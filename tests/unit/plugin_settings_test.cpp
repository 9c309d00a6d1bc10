// Session settings, sign-out and the app-tracking permission.
#include <gtest/gtest.h>

#include "FirebaseAuthenticationPlugin/FacebookAuthProviderHandler.h"
#include "platform/providers/google_sign_in.h"
#include "platform/tracking/tracking_manager.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::ATTrackingManager;
using platform::JSObject;
using testing_support::PluginHarness;

// The list goes under the "providers" key of the section in the Setup, and a Setup is handed to
// the PluginHarness constructor, so the enabled providers have to be chosen before the harness is
// built.
PluginHarness::Setup withProviders(std::vector<std::string> providers) {
  PluginHarness::Setup setup;
  setup.section = {{"providers", providers}};
  return setup;
}

TEST(SettingsTest, TenantIdReadsBackWhatWasSet) {
  PluginHarness harness;
  // With no tenant set the key is still there and holds null, not an empty text.
  EXPECT_EQ(harness.call("getTenantId")->text(), R"(resolve {"tenantId":null})");
  EXPECT_EQ(harness.call("setTenantId", {{"tenantId", "tenant-a"}})->text(), "resolve");
  EXPECT_EQ(harness.call("getTenantId")->text(), R"(resolve {"tenantId":"tenant-a"})");
}

TEST(SettingsTest, LanguageCodeDefaultsToTheEmptyText) {
  PluginHarness harness;
  // A missing code and a value that is not text, such as 7, both reach the client as the empty
  // text, and the call resolves instead of rejecting.
  EXPECT_EQ(harness.call("setLanguageCode")->text(), "resolve");
  EXPECT_EQ(harness.client().languageCode, "");
  EXPECT_EQ(harness.call("setLanguageCode", {{"languageCode", 7}})->text(), "resolve");
  EXPECT_EQ(harness.client().languageCode, "");
  harness.call("setLanguageCode", {{"languageCode", "de"}});
  EXPECT_EQ(harness.client().languageCode, "de");
  EXPECT_EQ(harness.call("useAppLanguage")->text(), "resolve");
  EXPECT_TRUE(harness.client().appLanguage);
}

TEST(SettingsTest, EmulatorPortDefaultsUnlessAnIntegerIsGiven) {
  struct Case {
    JSObject port;  // null: no port key
    const char* expected;
    int usedPort;  // 0: the client is not called
  };
  // A value that is not an integer counts as not given: the text "8080", 1.5 and true fall back to
  // 9099 just as a missing key does. An integer outside 1 to 65535 is rejected instead, so 70000
  // does not turn into 9099.
  const Case cases[] = {
      {nullptr, "resolve", 9099},
      {"8080", "resolve", 9099},
      {1.5, "resolve", 9099},
      {true, "resolve", 9099},
      {9199, "resolve", 9199},
      {65535, "resolve", 65535},
      {0, "reject: port must be an integer from 1 to 65535.", 0},
      {70000, "reject: port must be an integer from 1 to 65535.", 0},
      {-1, "reject: port must be an integer from 1 to 65535.", 0},
  };
  for (const auto& c : cases) {
    // A new harness for each row keeps the emulator or the recorded call of one row from
    // satisfying the checks of the next.
    PluginHarness harness;
    JSObject options = {{"host", "127.0.0.1"}};
    if (!c.port.is_null()) options["port"] = c.port;
    EXPECT_EQ(harness.call("useEmulator", options)->text(), c.expected) << c.port.dump();
    if (c.usedPort) {
      EXPECT_EQ(harness.client().emulator, std::make_pair(std::string("127.0.0.1"), c.usedPort));
    } else {
      // The range is checked before the client is involved, so a rejected port leaves no recorded
      // call.
      EXPECT_EQ(harness.client().lastCall("useEmulator"), nullptr);
    }
  }
}

TEST(SettingsTest, AHostTheClientRefusesIsRejected) {
  PluginHarness harness;
  // The refusal is staged before the call. An error made with Error::other has no auth code, so
  // the answer has no bracketed part.
  harness.client().emulatorError = service::Error::other("host must be a host name or IP address.");
  EXPECT_EQ(harness.call("useEmulator", {{"host", "evil.test/path?"}})->text(),
            "reject: host must be a host name or IP address.");
  EXPECT_TRUE(harness.log().contains("host must be a host name or IP address."));
}

TEST(SignOutTest, SignsOutOfTheClientThenOfTheEnabledProviderLibraries) {
  struct Case {
    std::vector<std::string> providers;
    int googleSignOuts;
    bool facebook;
  };
  const Case cases[] = {
      {{}, 0, false},
      {{"google.com"}, 1, false},
      {{"facebook.com"}, 0, true},
      {{"google.com", "facebook.com"}, 1, true},
  };
  for (const auto& c : cases) {
    PluginHarness harness(withProviders(c.providers));
    EXPECT_EQ(harness.call("signOut")->text(), "resolve");  // nobody was signed in
    EXPECT_EQ(harness.client().operations().back(), "signOut");
    // The Google library is one shared instance, yet rows two and four both expect exactly 1, so
    // its count has to start from zero for each harness.
    EXPECT_EQ(platform::GoogleSignIn::sharedInstance().signOutCount(), c.googleSignOuts);
    // The handler is null unless "facebook.com" is in the list, which is why the log-out count is
    // read behind a null check.
    auto* facebook = harness.implementation()->facebookAuthProviderHandler.get();
    EXPECT_EQ(facebook != nullptr, c.facebook);
    if (facebook) {
      EXPECT_EQ(facebook->loginManager.logOutCount(), 1);
    }
  }
}

TEST(SignOutTest, AClientFailureIsRejectedAndLeavesTheProvidersSignedIn) {
  PluginHarness harness(withProviders({"google.com", "facebook.com"}));
  // The failure has to be staged before signOut runs; its number 17995 comes back as
  // auth/keychain-error.
  harness.client().signOutError =
      service::Error::client(17995, "An error occurred when accessing the keychain.");
  EXPECT_EQ(harness.call("signOut")->text(),
            "reject [auth/keychain-error]: An error occurred when accessing the keychain.");
  // Both counts staying at zero show the order: the client signs out first, and its failure ends
  // the call before a provider library is touched.
  EXPECT_EQ(platform::GoogleSignIn::sharedInstance().signOutCount(), 0);
  EXPECT_EQ(harness.implementation()->facebookAuthProviderHandler->loginManager.logOutCount(), 0);
  EXPECT_TRUE(harness.log().contains("[ FirebaseAuthentication ]  An error occurred"));
}

TEST(TrackingTest, StatusStartsAtPromptAndTheRequestAsksOnce) {
  PluginHarness harness;
  EXPECT_EQ(harness.call("checkAppTrackingTransparencyPermission")->text(),
            R"(resolve {"status":"prompt"})");
  // This only stages what the next request will be told; the status changes when the request is
  // made.
  ATTrackingManager::setRequestAnswer(ATTrackingManager::kAuthorized);
  EXPECT_EQ(harness.call("requestAppTrackingTransparencyPermission")->text(),
            R"(resolve {"status":"granted"})");
  EXPECT_EQ(harness.call("checkAppTrackingTransparencyPermission")->text(),
            R"(resolve {"status":"granted"})");
  // Decided once: a later request reports the decision without asking again.
  ATTrackingManager::setRequestAnswer(ATTrackingManager::kDenied);
  EXPECT_EQ(harness.call("requestAppTrackingTransparencyPermission")->text(),
            R"(resolve {"status":"granted"})");
  // Both requests reach the manager, so the count is 2 although the second one changed nothing.
  EXPECT_EQ(ATTrackingManager::requestCount(), 2);
  // The status is changed behind the plugin's back: the check must report what the manager says
  // now, not the "granted" it answered before.
  ATTrackingManager::setStatus(ATTrackingManager::kRestricted);
  EXPECT_EQ(harness.call("checkAppTrackingTransparencyPermission")->text(),
            R"(resolve {"status":"restricted"})");
}

TEST(TrackingTest, TheRequestIsAnsweredFromTheMainQueue) {
  PluginHarness harness;
  auto answer = std::make_shared<testing_support::Answer>();
  // The bridge is called directly here because an answer from harness.call can be read straight
  // away, as in the test above, which would hide the wait for the main queue.
  harness.bridge().call("FirebaseAuthentication", "requestAppTrackingTransparencyPermission", "1",
                        JSObject::object(), [answer](const platform::CallAnswer& received) {
                          ++answer->count;
                          answer->last = received;
                        });
  EXPECT_FALSE(answer->answered());
  harness.drain();
  EXPECT_EQ(answer->text(), R"(resolve {"status":"denied"})");
}

}  // namespace
