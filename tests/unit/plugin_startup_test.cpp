// Loading the plugin: the configuration record, the start-up order, the provider handler slots and
// the cases without a service configuration file or without a client.
#include <gtest/gtest.h>

#include "FirebaseAuthenticationPlugin/AppleAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/FacebookAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/GameCenterAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/GoogleAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/PhoneAuthProviderHandler.h"
#include "platform/providers/google_sign_in.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using testing_support::PluginHarness;
using testing_support::withSection;

// Which of the six slots are filled, in declaration order.
std::string slots(const plugin::FirebaseAuthentication& implementation) {
  // Joins the names of the filled slots with commas. The fixed order of the mark calls sets the
  // order in the result, so a provider list given as phone, gc.apple.com still reads
  // "gameCenter,oAuth,phone".
  std::string filled;
  auto mark = [&filled](bool present, const char* name) {
    if (!present) return;
    if (!filled.empty()) filled += ",";
    filled += name;
  };
  mark(implementation.appleAuthProviderHandler != nullptr, "apple");
  mark(implementation.gameCenterAuthProviderHandler != nullptr, "gameCenter");
  mark(implementation.facebookAuthProviderHandler != nullptr, "facebook");
  mark(implementation.googleAuthProviderHandler != nullptr, "google");
  mark(implementation.oAuthProviderHandler != nullptr, "oAuth");
  mark(implementation.phoneAuthProviderHandler != nullptr, "phone");
  return filled;
}

// Only a JSON true turns skipNativeAuth on; the string "true" leaves it false. The providers value
// has to be an array of strings: one element of another type discards the whole list, so
// ["google.com",5] does not fill the google slot.
TEST(ConfigurationTest, TheProvidersListAndSkipNativeAuthAreReadStrictly) {
  struct Case {
    const char* section;
    bool skipNativeAuth;
    const char* slots;
  };
  // The oAuth slot is filled in each row, even for an empty section, so it does not depend on the
  // list. Provider IDs match exactly: other capitals or a trailing space, as in "phone ", fill
  // nothing. A repeated "phone" is harmless, and "twitter.com" has no slot of its own.
  const Case cases[] = {
      {"{}", false, "oAuth"},
      {R"({"skipNativeAuth":true,"providers":["google.com"]})", true, "google,oAuth"},
      {R"({"skipNativeAuth":"true","providers":"google.com"})", false, "oAuth"},
      {R"({"providers":["google.com",5]})", false, "oAuth"},
      {R"({"providers":["Google.com","APPLE.COM","phone "]})", false, "oAuth"},
      {R"({"providers":["twitter.com","phone","phone","gc.apple.com"]})", false,
       "gameCenter,oAuth,phone"},
      {R"({"providers":["phone","google.com","facebook.com","gc.apple.com","apple.com"]})", false,
       "apple,gameCenter,facebook,google,oAuth,phone"},
  };
  for (const auto& c : cases) {
    PluginHarness harness(withSection(Json::parse(c.section)));
    auto* implementation = harness.implementation();
    // An ASSERT rather than an EXPECT, because the checks below dereference the pointer and a null
    // one would crash the whole test program.
    ASSERT_NE(implementation, nullptr);
    // The section text is streamed into the message so that a failure tells which row of the table
    // it belongs to.
    EXPECT_EQ(implementation->config.skipNativeAuth, c.skipNativeAuth) << c.section;
    EXPECT_FALSE(implementation->config.authDomain) << c.section;
    EXPECT_EQ(slots(*implementation), c.slots) << c.section;
  }
}

// All five optional providers are switched on because the checks dereference their handler
// pointers; a provider left out of the list would leave its pointer null.
TEST(StartUpTest, HandlersStartInTheirInitialState) {
  PluginHarness harness(withSection(
      {{"providers", {"apple.com", "gc.apple.com", "facebook.com", "google.com", "phone"}}}));
  auto& implementation = *harness.implementation();
  EXPECT_FALSE(implementation.appleAuthProviderHandler->currentNonce);
  EXPECT_FALSE(implementation.appleAuthProviderHandler->isLink);
  // The message fields are C strings, so EXPECT_STREQ is needed to compare the characters;
  // EXPECT_EQ would compare the addresses.
  EXPECT_STREQ(implementation.gameCenterAuthProviderHandler->errorGetCredentialFailed,
               "getCredential failed.");
  EXPECT_STREQ(implementation.facebookAuthProviderHandler->errorSignInCanceled,
               "Sign in canceled.");
  EXPECT_STREQ(implementation.facebookAuthProviderHandler->errorLinkCanceled, "Link canceled.");
  EXPECT_EQ(implementation.facebookAuthProviderHandler->loginManager.logOutCount(), 0);
  EXPECT_TRUE(implementation.phoneAuthProviderHandler->signInOnConfirm);
  EXPECT_FALSE(implementation.phoneAuthProviderHandler->skipNativeAuthOnConfirm);
  EXPECT_FALSE(implementation.oAuthProviderHandler->provider);
  // Addresses are compared, not contents: the handler has to refer back to this very
  // implementation, and the implementation to the plugin that the harness owns. A reference to a
  // copy would fail here.
  EXPECT_EQ(&implementation.appleAuthProviderHandler->pluginImplementation, &implementation);
  EXPECT_EQ(&implementation.plugin, &harness.plugin());
  EXPECT_FALSE(implementation.providerFlowGate.busy());
  EXPECT_TRUE(implementation.gameCenterCalls.empty());
}

TEST(StartUpTest, ConfiguresTheDefaultAppThenRegistersBothListeners) {
  PluginHarness harness;
  EXPECT_EQ(harness.core().configureCount, 1);
  // The whole list is compared, so both the order and the number of client operations are fixed:
  // the state listener goes first, and an extra operation such as setCustomAuthDomain would fail
  // the test.
  EXPECT_EQ(harness.client().operations(),
            (std::vector<std::string>{"addStateDidChangeListener", "addIdTokenDidChangeListener"}));
  EXPECT_FALSE(harness.client().customAuthDomain);
  // Loading again keeps the implementation and configures nothing more.
  auto* implementation = harness.implementation();
  // The harness has already loaded the plugin once, so this is the second load. The same pointer
  // and a configure count still at 1 show that it changes nothing.
  harness.plugin().load();
  EXPECT_EQ(harness.implementation(), implementation);
  EXPECT_EQ(harness.core().configureCount, 1);
}

TEST(StartUpTest, AnAppConfiguredElsewhereIsNotConfiguredAgain) {
  PluginHarness::Setup setup = withSection({{"providers", {"google.com"}}});
  // This has to be set before the harness is built, since its constructor loads the plugin unless
  // load is false.
  setup.alreadyConfigured = true;
  PluginHarness harness(setup);
  EXPECT_EQ(harness.core().configureCount, 0);
  EXPECT_EQ(slots(*harness.implementation()), "google,oAuth");
  // Skipping the configuration does not skip the listeners: they are still registered on the
  // client, one of each kind.
  EXPECT_EQ(harness.client().stateListenerCount(), 1);
  EXPECT_EQ(harness.client().tokenListenerCount(), 1);
}

TEST(StartUpTest, AnAuthDomainInTheRecordIsAppliedAfterTheListeners) {
  PluginHarness::Setup setup;
  // Keeps the harness from loading the plugin, so that the test can create the implementation
  // itself from a record with authDomain filled in. The records read from a section in
  // ConfigurationTest leave that field empty.
  setup.load = false;
  PluginHarness harness(setup);
  plugin::FirebaseAuthenticationConfig config;
  config.authDomain = "auth.example.com";
  auto implementation = plugin::FirebaseAuthentication::create(harness.plugin(), config);
  EXPECT_EQ(harness.client().customAuthDomain, "auth.example.com");
  // back() is the last operation the client recorded, so the domain comes after whatever the
  // start-up registered before it.
  EXPECT_EQ(harness.client().operations().back(), "setCustomAuthDomain");
}

TEST(StartUpTest, WithoutTheServiceConfigurationFileNothingIsSetUp) {
  // Providers are listed on purpose: without the service file none of them gets a handler. Even
  // the oAuth slot stays empty, unlike in the cases below where the file exists but there is no
  // client.
  PluginHarness::Setup setup = withSection({{"providers", {"apple.com", "google.com", "phone"}}});
  setup.serviceConfiguration = false;
  PluginHarness harness(setup);
  EXPECT_EQ(harness.log().lines(),
            (std::vector<std::string>{"[FirebaseAuthentication] Firebase was not configured: "
                                      "GoogleService-Info.plist is missing from the app bundle."}));
  ASSERT_NE(harness.implementation(), nullptr);
  EXPECT_EQ(slots(*harness.implementation()), "");
  EXPECT_EQ(harness.core().configureCount, 0);
  // The client saw no call at all, so the listeners were not registered either.
  EXPECT_TRUE(harness.client().calls.empty());

  // Both lists are held by reference and checked only at the end, after signOut, so an event sent
  // by one of the calls in between would show up in them.
  const auto& states = harness.listen("authStateChange");
  const auto& tokens = harness.listen("idTokenChange");
  EXPECT_EQ(harness.call("getCurrentUser")->text(), R"(resolve {"user":null})");
  EXPECT_EQ(harness.call("getTenantId")->text(), R"(resolve {"tenantId":null})");
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // answer starts with this prefix.
  EXPECT_EQ(harness.call("signInWithApple")->text().rfind("reject: Apple sign-in provider", 0), 0u);
  EXPECT_EQ(harness.call("signInWithPhoneNumber", {{"phoneNumber", "+1"}})
                ->text()
                .rfind("reject: Phone sign-in provider is not enabled.", 0),
            0u);
  // Microsoft has no slot of its own, so the answer names the client and not a provider. The email
  // sign-in below is called without an email or password and gets the same answer, not a complaint
  // about the absent fields.
  EXPECT_EQ(harness.call("signInWithMicrosoft")->text(),
            "reject: The authentication client is not configured.");
  EXPECT_EQ(harness.call("signInWithEmailAndPassword")->text(),
            "reject: The authentication client is not configured.");
  EXPECT_EQ(harness.call("deleteUser")->text(), "reject: No user is signed in.");
  EXPECT_EQ(harness.call("signOut")->text(), "resolve");
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(tokens.empty());
}

// A refused app ID, or a core that built no client: the handlers exist, the listeners cannot.
TEST(StartUpTest, WithoutAClientEveryMethodStillAnswers) {
  // Both rounds end without a client and must give the same answers. They differ in the log: a
  // refusal leaves one line, a core that merely built no client leaves none.
  for (bool refused : {true, false}) {
    PluginHarness::Setup setup = withSection({{"providers", {"google.com", "phone"}}});
    if (refused) {
      setup.refusal = service::Error::other("Configuration fails.");
    } else {
      setup.clientAvailable = false;
    }
    PluginHarness harness(setup);
    // Configuring was tried once in both rounds, while the missing service file above keeps the
    // count at 0.
    EXPECT_EQ(harness.core().configureCount, 1);
    EXPECT_EQ(slots(*harness.implementation()), "google,oAuth,phone");
    EXPECT_EQ(harness.client().stateListenerCount(), 0);
    // The core logs its checks; the plugin logs the refusal itself.
    EXPECT_EQ(harness.log().lines(),
              refused ? std::vector<std::string>{"[ FirebaseAuthentication ]  Configuration fails."}
                      : std::vector<std::string>{});

    const char* missing = "reject: The authentication client is not configured.";
    struct Case {
      const char* method;
      const char* options;
      const char* expected;
    };
    // The answers fall into groups. Reads resolve with null, and calls that act on the current
    // user reject for want of a user before the client matters. Most others report the missing
    // client, some of them even with empty options. Google sign-in stops earlier, at its missing
    // CLIENT_ID, and signOut still resolves.
    const Case cases[] = {
        {"getCurrentUser", "{}", R"(resolve {"user":null})"},
        {"getTenantId", "{}", R"(resolve {"tenantId":null})"},
        {"getIdToken", "{}", "reject: No user is signed in."},
        {"reload", "{}", "reject: No user is signed in."},
        {"linkWithEmailAndPassword", "{}", "reject: No user is signed in."},
        {"createUserWithEmailAndPassword", R"({"email":"a","password":"b"})", missing},
        {"signInAnonymously", "{}", missing},
        {"signInWithCustomToken", "{}", missing},
        {"signInWithEmailLink", R"({"emailLink":"x"})", missing},
        {"sendPasswordResetEmail", R"({"email":"a"})", missing},
        {"fetchSignInMethodsForEmail", R"({"email":"a"})", missing},
        {"applyActionCode", R"({"oobCode":"c"})", missing},
        {"confirmPasswordReset", R"({"oobCode":"c","newPassword":"p"})", missing},
        {"revokeAccessToken", R"({"token":"t"})", "reject: No user is signed in."},
        {"sendSignInLinkToEmail", R"({"email":"a","actionCodeSettings":{"handleCodeInApp":true}})",
         missing},
        {"isSignInWithEmailLink", R"({"emailLink":"x"})", missing},
        {"setTenantId", R"({"tenantId":"t"})", missing},
        {"setLanguageCode", "{}", missing},
        {"useAppLanguage", "{}", missing},
        {"useEmulator", R"({"host":"localhost"})", missing},
        {"confirmVerificationCode", R"({"verificationId":"v","verificationCode":"1"})", missing},
        {"signInWithGoogle", "{}", "reject: Google sign-in needs a CLIENT_ID in GoogleService-Info.plist."},
        {"signOut", "{}", "resolve"},
        {"checkAppTrackingTransparencyPermission", "{}", R"(resolve {"status":"prompt"})"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(harness.call(c.method, JSObject::parse(c.options))->text(), c.expected)
          << c.method << (refused ? " (refused)" : " (no client)");
    }
    // The signOut row reaches Google sign-in even though there is no client. The instance is
    // shared by the whole process, yet the count is 1 in both rounds, so it has to start from zero
    // for each harness.
    EXPECT_EQ(platform::GoogleSignIn::sharedInstance().signOutCount(), 1);
  }
}

}  // namespace
