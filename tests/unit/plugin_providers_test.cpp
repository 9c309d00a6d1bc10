// The native provider flows through the plugin, with the device's libraries answered by a device
// profile (or by a sheet left open) and a scripted client: what each provider hands the page,
// what reaches the client, the failure texts, the nonces and the Game Center handler's runs.
#include <gtest/gtest.h>

#include <variant>

#include "FirebaseAuthenticationPlugin/AppleAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/FacebookAuthProviderHandler.h"
#include "platform/device/device_profile.h"
#include "platform/main_queue.h"
#include "platform/providers/apple_id_authorization.h"
#include "platform/providers/game_kit.h"
#include "platform/providers/google_sign_in.h"
#include "platform/security/security.h"
#include "platform/sheets/system_sheets.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using testing_support::PluginHarness;

const platform::Json kAllProviders = {
    {"providers", {"apple.com", "google.com", "facebook.com", "gc.apple.com"}}};

// Returns void because ASSERT_TRUE needs that. If the JSON doesn't parse, it leaves this helper
// before setCurrent: the test is marked as failed but runs on with the profile that was set
// before.
void setDevice(const std::string& json) {
  auto profile = platform::parseDeviceProfile(json);
  ASSERT_TRUE(profile.ok()) << profile.errorIfAny().value_or("");
  platform::DeviceProfile::setCurrent(*profile);
}

class ProvidersTest : public ::testing::Test {
 protected:
  // Google sign-in takes both its client id and its server client id from CLIENT_ID. It is set on
  // the finished harness, so a test can still change or erase it before its first call.
  ProvidersTest() : harness(testing_support::withSection(kAllProviders)) {
    harness.core().options->dictionary["CLIENT_ID"] = "client-1.apps.example";
  }
  // The current profile is shared by the whole process, so it is cleared here. A later test that
  // sets none then gets a sheet that stays open until it is answered.
  ~ProvidersTest() override { platform::DeviceProfile::setCurrent({}); }

  // Calls `method` and runs the main queue until the page has its answer.
  std::shared_ptr<testing_support::Answer> answered(const std::string& method,
                                                    JSObject options = JSObject::object()) {
    auto answer = harness.call(method, std::move(options));
    // Gives up after two seconds and returns the answer object all the same, so a call that never
    // finishes cannot hang the test run.
    platform::runMainQueueUntil([&] { return answer->answered(); }, std::chrono::seconds(2));
    return answer;
  }

  PluginHarness harness;
};

// Keeps the object's own key order. The lists compared with it are not alphabetical, so a provider
// that writes its credential fields in another order fails the test.
std::vector<std::string> keysOf(const JSObject& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(ProvidersTest, SkipNativeAuthHandsOverTheProviderValuesAndLeavesTheClientAlone) {
  // Apple hands over the name only on a user's first authorization. This test therefore names a
  // user that no other test here uses, so that Sam Example is still delivered.
  setDevice(R"({"apple":{"outcome":"authorize","user":"u-skip"},"google":{"outcome":"authorize"},
                "facebook":{"outcome":"authorize"},"gameCenter":{"outcome":"authenticated"}})");
  struct Case {
    std::string method;
    JSObject options;
    std::string providerId;
    std::vector<std::string> credentialKeys;
    std::optional<std::string> displayName;  // the only user field, when there is a user
  };
  // Facebook appears twice because useLimitedLogin changes the kind of credential: the ordinary
  // login yields an access token, the limited one an id token with its nonce. Only Apple's case
  // expects a user, with nothing in it but the display name.
  const std::vector<Case> cases = {
      {"signInWithApple",
       {},
       "apple.com",
       {"providerId", "idToken", "nonce", "authorizationCode"},
       "Sam Example"},
      {"signInWithGoogle",
       {},
       "google.com",
       {"providerId", "accessToken", "idToken", "serverAuthCode"},
       std::nullopt},
      {"signInWithFacebook", {}, "facebook.com", {"providerId", "accessToken"}, std::nullopt},
      {"signInWithFacebook",
       {{"useLimitedLogin", true}},
       "facebook.com",
       {"providerId", "idToken", "nonce"},
       std::nullopt},
      {"signInWithGameCenter", {}, "gc.apple.com", {"providerId"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + c.options.dump());
    JSObject options = c.options;
    options["skipNativeAuth"] = true;
    auto answer = answered(c.method, options);
    ASSERT_EQ(answer->last->kind, platform::CallAnswer::Kind::kResolve) << answer->text();
    const JSObject data = answer->data();
    EXPECT_TRUE(data["additionalUserInfo"].is_null());
    EXPECT_EQ(data["credential"]["providerId"], c.providerId);
    EXPECT_EQ(keysOf(data["credential"]), c.credentialKeys);
    if (c.displayName) {
      EXPECT_EQ(data["user"], JSObject({{"displayName", *c.displayName}}));
    } else {
      EXPECT_TRUE(data["user"].is_null());
    }
    if (data["credential"].contains("nonce")) {
      EXPECT_EQ(data["credential"]["nonce"].get<std::string>().size(), 32u);
    }
  }
  EXPECT_FALSE(harness.client().lastCall("signInWithCredential"));
}

TEST_F(ProvidersTest, SignInGoesThroughTheClientAndAnswersWithItsCredential) {
  setDevice(R"({"google":{"outcome":"authorize","serverAuthCode":"sac-1"}})");
  auto answer = harness.call("signInWithGoogle", {{"scopes", {"profile", 5, "drive"}}});
  // Waits for the client's pending sign-in and not for the page's answer, since the scripted
  // client holds the call until finishSignIn.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return harness.client().pendingCount() == 1; }));
  EXPECT_EQ(platform::GoogleSignIn::sharedInstance().lastAdditionalScopes(),
            (std::vector<std::string>{"profile", "drive"}));
  const auto* sent = harness.client().lastCall("signInWithCredential");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->args["credential"]["providerId"], "google.com");
  EXPECT_TRUE(sent->args["credential"]["idToken"].is_string());

  service::AuthCredential returned;
  returned.providerId = "google.com";
  returned.idToken = "returned-id";
  service::AdditionalUserInfo info;
  info.providerId = "google.com";
  info.isNewUser = true;
  harness.client().finishSignIn(service::Outcome<service::AuthDataResult>::success(
      {testing_support::sampleUser(), returned, info}));
  harness.drain();
  const JSObject data = answer->data();
  EXPECT_EQ(data["user"]["uid"], "uid-1");
  // The user and isNewUser come from the client's result, but the credential keeps what Google
  // delivered: the id token equals the one sent, not returned-id, and sac-1 comes from the device
  // profile.
  EXPECT_EQ(data["credential"]["idToken"], sent->args["credential"]["idToken"]);
  EXPECT_EQ(data["credential"]["serverAuthCode"], "sac-1");
  EXPECT_EQ(data["additionalUserInfo"]["isNewUser"], true);
  const auto configuration = platform::GoogleSignIn::sharedInstance().configuration();
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->clientID, "client-1.apps.example");
  EXPECT_EQ(configuration->serverClientID, "client-1.apps.example");
}

TEST_F(ProvidersTest, FailuresRejectWithTheLibrariesTextsAndNoCode) {
  struct Case {
    std::string device;
    std::string method;
    JSObject options;
    std::string answer;
  };
  // The texts depend on the provider and on the way in. Apple's cancel is error 1001, while a
  // failure shows the profile's own number, here 1000. Facebook words a cancel differently for
  // sign-in and link, and a cancelled limited login rejects with an empty text.
  const std::vector<Case> cases = {
      {R"({"apple":{"outcome":"cancel"}})",
       "signInWithApple",
       {},
       "reject: The operation couldn't be completed. "
       "(com.apple.AuthenticationServices.AuthorizationError error 1001.)"},
      {R"({"apple":{"outcome":"fail","code":1000}})",
       "linkWithApple",
       {},
       "reject: The operation couldn't be completed. "
       "(com.apple.AuthenticationServices.AuthorizationError error 1000.)"},
      {R"({"google":{"outcome":"cancel"}})",
       "signInWithGoogle",
       {},
       "reject: The user canceled the sign-in flow."},
      // A provider's number that happens to be a client number gets no code.
      {R"({"google":{"outcome":"fail","code":17020,"message":"Offline."}})",
       "signInWithGoogle",
       {},
       "reject: Offline."},
      {R"({"facebook":{"outcome":"cancel"}})",
       "signInWithFacebook",
       {},
       "reject: Sign in canceled."},
      {R"({"facebook":{"outcome":"cancel"}})", "linkWithFacebook", {}, "reject: Link canceled."},
      {R"({"facebook":{"outcome":"cancel"}})",
       "signInWithFacebook",
       {{"useLimitedLogin", true}},
       "reject: "},
      {R"({"facebook":{"outcome":"fail","message":"No network."}})",
       "linkWithFacebook",
       {{"useLimitedLogin", true}},
       "reject: No network."},
      {R"({"gameCenter":{"outcome":"fail","message":"Not now."}})",
       "signInWithGameCenter",
       {},
       "reject: Not now."},
      {R"({"gameCenter":{"outcome":"unauthenticated"}})",
       "signInWithGameCenter",
       {},
       "reject: The local player is not authenticated. Please log the local player in to Game "
       "Center."},
      {R"({"gameCenter":{"outcome":"unavailable"}})",
       "linkWithGameCenter",
       {},
       "reject: The GameKit framework is not linked. Please turn on the Game Center capability."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device + " " + c.method);
    setDevice(c.device);
    EXPECT_EQ(answered(c.method, c.options)->text(), c.answer);
  }
}

TEST_F(ProvidersTest, ClientErrorsCarryTheirCode) {
  setDevice(R"({"facebook":{"outcome":"authorize"}})");
  auto answer = harness.call("signInWithFacebook");
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return harness.client().pendingCount() == 1; }));
  EXPECT_EQ(harness.client().lastCall("signInWithCredential")->args["credential"]["idToken"],
            nullptr);
  // Here 17012 arrives as a client error and is turned into a code for the page. The number alone
  // is not enough: 17020 from Google in the test above gets none.
  harness.client().finishSignIn(service::Outcome<service::AuthDataResult>::failure(
      service::Error::client(17012, "An account already exists.")));
  harness.drain();
  EXPECT_EQ(answer->text(),
            "reject [auth/account-exists-with-different-credential]: An account "
            "already exists.");
}

TEST_F(ProvidersTest, ALinkWhileSignedOutIsRefusedOnlyAfterTheSheet) {
  // No device profile is set, so Google's sheet opens and waits for an answer. That nobody is
  // signed in does not stop it from opening.
  auto answer = harness.call("linkWithGoogle");
  harness.drain();
  ASSERT_EQ(platform::SystemSheets::shared().openCount(), 1u);
  EXPECT_FALSE(answer->answered());
  // A second sheet flow meanwhile is turned away; the open one goes on.
  EXPECT_EQ(answered("signInWithApple")->text(),
            "reject: Another sign-in is in progress. Finish or cancel it before starting a new "
            "one.");
  // The result is empty when the sheet took the answer, and holds something when it could not. The
  // id is written out, so this test relies on its first sheet being number 1.
  ASSERT_FALSE(platform::SystemSheets::shared().answer("1", {{"outcome", "authorize"}}));
  platform::runMainQueueUntil([&] { return answer->answered(); }, std::chrono::seconds(2));
  EXPECT_EQ(answer->text(), "reject: No user is signed in.");
  EXPECT_FALSE(harness.client().lastCall("link"));
}

TEST_F(ProvidersTest, GoogleNeedsAClientIdAndAViewController) {
  harness.core().options->dictionary.erase("CLIENT_ID");
  // With no profile set, an opened sheet would wait and leave the call unanswered. An answer
  // therefore shows that the missing client id, and below the missing view controller, is noticed
  // before the sheet.
  EXPECT_EQ(answered("signInWithGoogle")->text(),
            "reject: Google sign-in needs a CLIENT_ID in GoogleService-Info.plist.");
  harness.core().options->dictionary["CLIENT_ID"] = "c";
  harness.bridge().setViewController(nullptr);
  EXPECT_EQ(answered("linkWithGoogle")->text(),
            "reject: Google sign-in needs the web bridge's view controller to present from.");
}

TEST_F(ProvidersTest, TheNoncesUseTheirAlphabetAndTheHashGoesToTheProvider) {
  // It has 64 characters, 0 to 9, A to Z without W, a to z and three signs, so a value from 0 to
  // 63 picks one directly.
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
  for (const auto& nonce : {plugin::AppleAuthProviderHandler::randomNonceString(32),
                            plugin::FacebookAuthProviderHandler::randomNonceString(32)}) {
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of(alphabet), std::string::npos) << nonce;
  }
  EXPECT_EQ(plugin::AppleAuthProviderHandler::sha256("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Apple skips bytes of 64 and more; Facebook takes every byte modulo 64.
  std::uint8_t next = 0;
  const std::vector<std::uint8_t> script = {200, 1, 64, 2, 255, 63};
  platform::setRandomSourceForTesting([&](std::size_t count, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = script[next++ % script.size()];
    return 0;
  });
  // Of the scripted bytes 200, 64 and 255 are skipped, while 1, 2 and 63 give 1, 2 and the
  // underscore. The script then starts over: 200 is skipped again and 1 supplies the fourth
  // character.
  EXPECT_EQ(plugin::AppleAuthProviderHandler::randomNonceString(4), "12_1");
  next = 0;
  // The script is rewound first, because how far the other handler read doesn't matter here. No
  // byte is skipped: 200 becomes 8, 64 becomes 0, and both 255 and 63 become 63, the underscore.
  EXPECT_EQ(plugin::FacebookAuthProviderHandler::randomNonceString(6), "8102__");
  // The scripted source refers to local variables, so it must not stay installed once this test
  // returns. The sign-in below also draws its nonce without it.
  platform::setRandomSourceForTesting({});

  setDevice(R"({"apple":{"outcome":"authorize"}})");
  auto answer = answered("signInWithApple", {{"skipNativeAuth", true}});
  const auto request = platform::AuthorizationController::lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->requestedScopes, (std::vector<std::string>{"fullName", "email"}));
  // The page gets the raw nonce and Apple only its hash. Hashing the page's value again must give
  // exactly what the request carried.
  EXPECT_EQ(request->nonce, plugin::AppleAuthProviderHandler::sha256(
                                answer->data()["credential"]["nonce"].get<std::string>()));
  // The name comes with a user's first authorization only.
  answer = answered("signInWithApple", {{"skipNativeAuth", true}});
  EXPECT_TRUE(answer->data()["user"].is_null());
}

TEST_F(ProvidersTest, FacebookAsksForItsPermissionsFirst) {
  setDevice(R"({"facebook":{"outcome":"authorize"}})");
  answered("signInWithFacebook", {{"scopes", {"email"}}, {"skipNativeAuth", true}});
  // The handler's own two permissions come first and the page's scopes follow. Duplicates are
  // kept, so email appears twice.
  EXPECT_EQ(harness.implementation()->facebookAuthProviderHandler->loginManager.lastPermissions(),
            (std::vector<std::string>{"email", "public_profile", "email"}));
}

TEST_F(ProvidersTest, GameCentersScreenLeavesTheCallToTheHandlersNextRun) {
  setDevice(R"({"gameCenter":{"outcome":"signInScreen","displayName":"P"}})");
  auto answer = answered("signInWithGameCenter", {{"skipNativeAuth", true}});
  EXPECT_EQ(answer->text(), R"(resolve {"user":null,"credential":{"providerId":"gc.apple.com"},)"
                            R"("additionalUserInfo":null})");
  // One call takes two runs of the handler: the first brings up the sign-in screen and leaves the
  // call waiting, the second, after the sign-in, answers it.
  EXPECT_EQ(platform::GKLocalPlayer::local().handlerInvocations(), 2);

  // Without a view controller the screen cannot be shown and the call is refused.
  platform::GKLocalPlayer::local().reset();
  harness.bridge().setViewController(nullptr);
  EXPECT_EQ(answered("linkWithGameCenter")->text(),
            "reject: Game Center's sign-in screen cannot be shown: the web bridge has no view "
            "controller.");
}

// A second Game Center sign-in while the person has the first one's screen open: the old screen is
// taken off the page unanswered, and the person's answer to the new one finishes the newer call.
TEST_F(ProvidersTest, ANewerGameCenterSignInTakesTheOlderScreenAway) {
  // The local player and the sheets are shared by the process, so both are reset to keep earlier
  // tests from affecting the counts below.
  platform::GKLocalPlayer::local().reset();
  auto& sheets = platform::SystemSheets::shared();
  sheets.reset();
  std::vector<std::string> drawn, dismissed;
  // The callbacks record ids in the local vectors by reference, so they must not be called after
  // this test returns.
  sheets.attachPage(
      [&](const platform::SheetRequest& request) { drawn.push_back(request.sheetId); },
      [&](const std::string& sheetId) { dismissed.push_back(sheetId); });
  auto first = harness.call("signInWithGameCenter", {{"skipNativeAuth", true}});
  platform::runMainQueueUntil([&] { return drawn.size() == 1; }, std::chrono::seconds(2));
  auto second = harness.call("signInWithGameCenter", {{"skipNativeAuth", true}});
  platform::runMainQueueUntil([&] { return drawn.size() == 2; }, std::chrono::seconds(2));
  // Stops the test here if the second screen never came, because the lines below index both
  // entries.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(dismissed, std::vector<std::string>{drawn[0]});
  EXPECT_EQ(sheets.openCount(), 1u);

  EXPECT_FALSE(sheets.answer(drawn[1], {{"outcome", "authenticated"}, {"displayName", "P"}}));
  platform::runMainQueueUntil([&] { return second->answered(); }, std::chrono::seconds(2));
  EXPECT_EQ(second->text(), R"(resolve {"user":null,"credential":{"providerId":"gc.apple.com"},)"
                            R"("additionalUserInfo":null})");
  EXPECT_TRUE(sheets.answer(drawn[0], {{"outcome", "authenticated"}}));  // gone: not open
  sheets.reset();
}

}  // namespace
