// Sign-in and link answers through the saved call: the email, anonymous and custom-token methods,
// email links, provider credential completion and phone confirmation.
#include <gtest/gtest.h>

#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/PhoneAuthProviderHandler.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using service::AuthDataResult;
using service::Error;
using service::Outcome;
using testing_support::PluginHarness;
using testing_support::withSection;

const char* kNulls = R"(resolve {"user":null,"credential":null,"additionalUserInfo":null})";

AuthDataResult fullResult(const std::string& uid) {
  AuthDataResult result;
  result.user = testing_support::sampleUser(uid);
  service::AuthCredential credential;
  credential.providerId = "google.com";
  credential.idToken = "result-id-token";
  result.credential = credential;
  service::AdditionalUserInfo info;
  info.providerId = "google.com";
  info.isNewUser = true;
  result.additionalUserInfo = info;
  return result;
}

service::AuthCredential googleCredential() {
  service::AuthCredential credential;
  credential.providerId = "google.com";
  credential.idToken = "google-id";
  credential.accessToken = "google-access";
  return credential;
}

TEST(EmailSignInTest, TheCurrentUserAnswerIgnoresTheClientsResult) {
  PluginHarness harness;
  auto answer =
      harness.call("createUserWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}});
  EXPECT_EQ(harness.client().lastCall("createUser")->args,
            (Json{{"email", "a@b.c"}, {"password", "pw"}}));
  EXPECT_FALSE(answer->answered());
  harness.client().user = testing_support::sampleUser("current");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("from-result")));
  const auto data = answer->data();
  EXPECT_EQ(data["user"]["uid"], "current");
  EXPECT_TRUE(data["credential"].is_null());
  EXPECT_TRUE(data["additionalUserInfo"].is_null());
}

TEST(EmailSignInTest, MissingTextsGoToTheClientAsEmptyAndItsErrorComesBack) {
  PluginHarness harness;
  harness.log().clear();
  auto answer = harness.call("signInWithEmailAndPassword");
  EXPECT_EQ(harness.client().lastCall("signIn")->args, (Json{{"email", ""}, {"password", ""}}));
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17034, "An email address must be provided.")));
  EXPECT_EQ(answer->text(), "reject [auth/invalid-email]: An email address must be provided.");
  EXPECT_EQ(
      harness.log().lines(),
      (std::vector<std::string>{"[ FirebaseAuthentication ]  An email address must be provided."}));

  auto custom = harness.call("signInWithCustomToken");
  EXPECT_EQ(harness.client().lastCall("signInWithCustomToken")->args, (Json{{"token", ""}}));
  harness.client().finishSignIn(Outcome<AuthDataResult>::success({}));
  EXPECT_EQ(custom->text(), kNulls);  // nobody is signed in at completion
}

TEST(EmailSignInTest, AnonymousSignInAnswersWithTheClientsResult) {
  PluginHarness harness;
  auto answer = harness.call("signInAnonymously");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("anonymous")));
  const auto data = answer->data();
  EXPECT_EQ(data["user"]["uid"], "anonymous");
  EXPECT_EQ(data["credential"].dump(),
            R"({"providerId":"google.com","idToken":"result-id-token"})");
  EXPECT_EQ(data["additionalUserInfo"].dump(), R"({"isNewUser":true,"providerId":"google.com"})");

  auto empty = harness.call("signInAnonymously");
  harness.client().finishSignIn(Outcome<AuthDataResult>{});
  EXPECT_EQ(empty->text(), kNulls);
}

TEST(EmailSignInTest, LinkingAPasswordUsesTheCurrentUserAndFailsThroughTheLinkPath) {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser("anon");
  PluginHarness harness(setup);
  auto answer = harness.call("linkWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}});
  EXPECT_EQ(
      harness.client().lastCall("link")->args,
      (Json{{"uid", "anon"},
            {"credential", {{"providerId", "password"}, {"email", "a@b.c"}, {"password", "pw"}}}}));
  harness.client().finishSignIn(Outcome<AuthDataResult>::failure(
      Error::client(17015, "User has already been linked to the given provider.")));
  EXPECT_EQ(answer->text(),
            "reject [auth/provider-already-linked]: User has already been linked to the given "
            "provider.");
}

TEST(SavedCallTest, ASecondSignInTakesTheSlotAndTheFirstCompletionAnswersIt) {
  PluginHarness harness;
  auto first = harness.call("signInAnonymously");
  auto second = harness.call("signInWithEmailAndPassword", {{"email", "a"}, {"password", "b"}});
  EXPECT_EQ(harness.implementation()->savedCall->methodName(), "signInWithEmailAndPassword");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success({}));
  EXPECT_FALSE(first->answered());
  EXPECT_EQ(second->text(), kNulls);
  // The slot keeps its call; an answer arriving again is dropped by the call itself.
  harness.client().finishSignIn(Outcome<AuthDataResult>::failure(Error::client(17020, "late")));
  EXPECT_EQ(second->count, 1);
  EXPECT_NE(harness.implementation()->savedCall, nullptr);
}

TEST(EmailLinkTest, TheSignInLinkTestIsTheClients) {
  PluginHarness harness;
  harness.client().signInLinks = {"https://x.test/?mode=signIn&oobCode=1"};
  EXPECT_EQ(
      harness
          .call("isSignInWithEmailLink", {{"emailLink", "https://x.test/?mode=signIn&oobCode=1"}})
          ->text(),
      R"(resolve {"isSignInWithEmailLink":true})");
  EXPECT_EQ(harness.call("isSignInWithEmailLink", {{"emailLink", ""}})->text(),
            R"(resolve {"isSignInWithEmailLink":false})");
}

TEST(EmailLinkTest, SignInNeedsASignInLinkBeforeTheClientIsAsked) {
  PluginHarness harness;
  const std::string link = "https://x.test/?mode=signIn&oobCode=1";
  auto refused = harness.call("signInWithEmailLink", {{"email", "a@b.c"}, {"emailLink", link}});
  EXPECT_EQ(refused->text(), "reject: emailLink is not a sign-in link.");
  EXPECT_EQ(harness.client().lastCall("signInWithEmailLink"), nullptr);
  EXPECT_EQ(harness.implementation()->savedCall, nullptr);

  harness.client().signInLinks = {link};
  auto answer = harness.call("signInWithEmailLink", {{"emailLink", link}});
  EXPECT_EQ(harness.client().lastCall("signInWithEmailLink")->args,
            (Json{{"email", ""}, {"link", link}}));
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17030, "The action code is invalid.")));
  EXPECT_EQ(answer->text(), "reject [auth/invalid-action-code]: The action code is invalid.");
}

TEST(EmailLinkTest, LinkingNeedsAnOobCodeInTheLinksOwnQuery) {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser("u");
  PluginHarness harness(setup);
  struct Case {
    const char* link;
    bool accepted;
  };
  const Case cases[] = {
      {"https://x.test/?oobCode=abc&mode=verifyEmail", true},  // the mode is not checked here
      {"https://x.test/?mode=signIn", false},
      // An oobCode only inside a nested link does not count on this path.
      {"https://x.page.link/?link=https%3A%2F%2Fx.test%2F%3FoobCode%3Dabc", false},
      {"not a link", false},
  };
  for (const auto& c : cases) {
    harness.client().calls.clear();
    auto answer = harness.call("linkWithEmailLink", {{"email", "a@b.c"}, {"emailLink", c.link}});
    if (c.accepted) {
      EXPECT_EQ(harness.client().lastCall("link")->args["credential"],
                (Json{{"providerId", "password"}, {"email", "a@b.c"}, {"emailLink", c.link}}));
      harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("u")));
      EXPECT_EQ(answer->data()["user"]["uid"], "u") << c.link;
    } else {
      EXPECT_EQ(answer->text(), "reject: emailLink has no oobCode.") << c.link;
      EXPECT_TRUE(harness.client().calls.empty()) << c.link;
    }
  }
}

TEST(EmailLinkTest, SendingALinkNeedsHandleCodeInApp) {
  PluginHarness harness;
  auto refused = harness.call("sendSignInLinkToEmail",
                              {{"email", "a@b.c"}, {"actionCodeSettings", JSObject::object()}});
  EXPECT_EQ(refused->text(),
            "reject: actionCodeSettings.handleCodeInApp must be true to send a sign-in link.");
  EXPECT_EQ(harness.client().lastCall("sendSignInLink"), nullptr);

  auto answer =
      harness.call("sendSignInLinkToEmail",
                   {{"email", "a@b.c"}, {"actionCodeSettings", {{"handleCodeInApp", true}}}});
  EXPECT_TRUE(harness.client().lastCall("sendSignInLink")->args["settings"]["url"].is_null());
  harness.client().finishWithError(
      Error::client(17040, "A continue URL must be provided in the request."));
  EXPECT_EQ(answer->text(),
            "reject [auth/missing-continue-uri]: A continue URL must be provided in the request.");
  EXPECT_TRUE(harness.log().contains("A continue URL must be provided"));
}

class ProviderCompletionTest : public ::testing::Test {
 protected:
  // Puts a call in the saved slot, as a provider row does before its flow starts.
  std::shared_ptr<testing_support::Answer> saveCall(JSObject options) {
    auto answer = std::make_shared<testing_support::Answer>();
    harness.implementation()->savedCall = std::make_shared<platform::PluginCall>(
        "p", "signInWithGoogle", std::move(options), [answer](const platform::CallAnswer& a) {
          ++answer->count;
          answer->last = a;
        });
    return answer;
  }
  plugin::FirebaseAuthentication& implementation() { return *harness.implementation(); }

  PluginHarness harness;
};

TEST_F(ProviderCompletionTest, SkipNativeAuthAnswersWithTheCredentialAndLeavesTheClientAlone) {
  const auto& states = harness.listen("authStateChange");
  auto answer = saveCall({{"skipNativeAuth", true}});
  harness.client().calls.clear();
  implementation().handleSuccessfulSignIn(googleCredential(), "google-id", std::nullopt,
                                          "google-access", std::nullopt, std::nullopt,
                                          "server-code");
  EXPECT_EQ(answer->text(), R"(resolve {"user":null,"credential":{"providerId":"google.com",)"
                            R"("accessToken":"google-access","idToken":"google-id",)"
                            R"("serverAuthCode":"server-code"},"additionalUserInfo":null})");
  EXPECT_TRUE(harness.client().calls.empty());
  harness.drain();
  EXPECT_EQ(states.size(), 1u);  // only the start-up state

  // A display name from the provider becomes a user of only that name.
  auto named = saveCall({{"skipNativeAuth", true}});
  implementation().handleSuccessfulSignIn(googleCredential(), std::nullopt, "raw-nonce",
                                          std::nullopt, "Ada Lovelace", "auth-code", std::nullopt);
  EXPECT_EQ(named->data()["user"].dump(), R"({"displayName":"Ada Lovelace"})");
  EXPECT_EQ(named->data()["credential"]["nonce"], "raw-nonce");
  EXPECT_EQ(named->data()["credential"]["authorizationCode"], "auth-code");
}

TEST_F(ProviderCompletionTest, NativeSignInAnswersWithTheClientsCredentialAndTheProviderValues) {
  auto answer = saveCall(JSObject::object());
  implementation().handleSuccessfulSignIn(googleCredential(), "google-id", "nonce", std::nullopt,
                                          "Given Name", std::nullopt, std::nullopt);
  EXPECT_EQ(harness.client().lastCall("signInWithCredential")->args["credential"]["idToken"],
            "google-id");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("signed-in")));
  const auto data = answer->data();
  EXPECT_EQ(data["user"]["uid"], "signed-in");
  EXPECT_EQ(data["user"]["displayName"], "Given Name");
  EXPECT_EQ(data["credential"].dump(),
            R"({"providerId":"google.com","idToken":"google-id","nonce":"nonce"})");
  EXPECT_EQ(data["additionalUserInfo"]["isNewUser"], true);
}

TEST_F(ProviderCompletionTest, FailuresAndAnEmptySlot) {
  auto answer = saveCall(JSObject::object());
  implementation().handleSuccessfulSignIn(googleCredential(), std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  harness.client().finishSignIn(Outcome<AuthDataResult>::failure(
      Error::client(17012, "An account already exists with the same email address.")));
  EXPECT_EQ(answer->text(),
            "reject [auth/account-exists-with-different-credential]: An account already exists "
            "with the same email address.");

  // Linking with nobody signed in, whatever skipNativeAuth says.
  auto link = saveCall({{"skipNativeAuth", true}});
  implementation().handleSuccessfulLink(googleCredential(), std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(link->text(), "reject: No user is signed in.");
  implementation().handleFailedLink(std::nullopt, std::nullopt);
  EXPECT_EQ(link->count, 1);

  implementation().savedCall = nullptr;
  harness.client().calls.clear();
  implementation().handleSuccessfulSignIn(googleCredential(), std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  implementation().handleFailedSignIn(std::string("ignored"), std::nullopt);
  EXPECT_TRUE(harness.client().calls.empty());
}

TEST_F(ProviderCompletionTest, LinkingGoesThroughTheClientEvenWithSkipNativeAuth) {
  harness.client().user = testing_support::sampleUser("linked");
  auto answer = saveCall({{"skipNativeAuth", true}});
  implementation().handleSuccessfulLink(googleCredential(), "google-id", std::nullopt,
                                        "google-access", "server-code", std::nullopt, std::nullopt);
  EXPECT_EQ(harness.client().lastCall("link")->args["uid"], "linked");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("linked")));
  EXPECT_EQ(answer->data()["credential"]["serverAuthCode"], "server-code");
  EXPECT_EQ(answer->data()["user"]["uid"], "linked");
}

TEST(ProviderRoutingTest, ProviderRowsStoreTheCallBeforeTheirFlow) {
  PluginHarness enabled(withSection({{"providers", {"google.com"}}}));
  auto answer = enabled.call("signInWithGoogle", {{"scopes", {"profile"}}});
  EXPECT_EQ(enabled.implementation()->savedCall->methodName(), "signInWithGoogle");
  EXPECT_EQ(answer->text(), "reject: Google sign-in is not available in this build.");
  EXPECT_TRUE(
      enabled.log().contains("[ FirebaseAuthentication ]  Google sign-in is not available"));

  enabled.call("linkWithOpenIdConnect", {{"providerId", "oidc.corp"}});
  EXPECT_EQ(enabled.implementation()->oAuthProviderHandler->provider, "oidc.corp");
}

TEST(PhoneConfirmTest, ConfirmationSignsInOrLinksAsTheLastStartSaid) {
  PluginHarness::Setup setup = withSection({{"providers", {"phone"}}});
  setup.restoredUser = testing_support::sampleUser("u");
  PluginHarness harness(setup);
  const JSObject confirm = {{"verificationId", "v-1"}, {"verificationCode", "123456"}};

  // Before any start the confirmation signs in natively.
  harness.call("confirmVerificationCode", confirm);
  EXPECT_EQ(
      harness.client().lastCall("signInWithCredential")->args["credential"],
      (Json{{"providerId", "phone"}, {"verificationId", "v-1"}, {"verificationCode", "123456"}}));
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17044, "The verification code is invalid.")));

  EXPECT_EQ(harness.call("linkWithPhoneNumber", {{"phoneNumber", "+15550100"}})->text(), "resolve");
  auto linked = harness.call("confirmVerificationCode", confirm);
  EXPECT_EQ(harness.client().lastCall("link")->args["uid"], "u");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("u")));
  EXPECT_EQ(linked->data()["user"]["uid"], "u");

  harness.call("signInWithPhoneNumber", {{"phoneNumber", "+15550100"}, {"skipNativeAuth", true}});
  harness.client().calls.clear();
  auto skipped = harness.call("confirmVerificationCode", confirm);
  EXPECT_EQ(
      skipped->text(),
      R"(resolve {"user":null,"credential":{"providerId":"phone"},"additionalUserInfo":null})");
  EXPECT_TRUE(harness.client().calls.empty());
}

TEST(PhoneConfirmTest, AWrongCodeIsRejectedWithItsCodeAndLinkingNeedsAUser) {
  PluginHarness harness(withSection({{"providers", {"phone"}}}));
  const JSObject confirm = {{"verificationId", "v-1"}, {"verificationCode", "000000"}};
  auto wrong = harness.call("confirmVerificationCode", confirm);
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17044, "The verification code is invalid.")));
  EXPECT_EQ(wrong->text(),
            "reject [auth/invalid-verification-code]: The verification code is invalid.");

  harness.call("linkWithPhoneNumber", {{"phoneNumber", "+1"}});
  EXPECT_EQ(harness.call("confirmVerificationCode", confirm)->text(),
            "reject: No user is signed in.");
  EXPECT_TRUE(harness.log().contains("[ FirebaseAuthentication ]  No user is signed in."));
}

}  // namespace
