// The hosted-page providers from the page: the options copied onto a fresh provider object per
// call, the credential going to sign-in or link, the flow's errors with their codes, and what
// stops without a page (a refused provider, a second page, nobody to link to).
#include <gtest/gtest.h>

#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"
#include "service/errors.h"
#include "tests/support/fake_auth_client.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using service::AuthCredential;
using service::AuthDataResult;
using service::Outcome;
using testing_support::PluginHarness;

// Holds a request URI and a session id but no tokens. An access token found later in an answer
// must therefore come from the client's sign-in result, not from this credential.
AuthCredential hostedCredential(const std::string& providerId) {
  AuthCredential credential;
  credential.providerId = providerId;
  credential.requestUri = "http://127.0.0.1:9099/emulator/auth/handler?id_token=x";
  credential.sessionId = "SESSIONIDX";
  return credential;
}

AuthDataResult signedIn(const std::string& uid, const std::string& providerId) {
  AuthDataResult result;
  result.user = testing_support::sampleUser(uid);
  AuthCredential returned;
  returned.providerId = providerId;
  returned.accessToken = "provider-access-token";
  result.credential = returned;
  service::AdditionalUserInfo info;
  info.providerId = providerId;
  info.isNewUser = true;
  result.additionalUserInfo = info;
  return result;
}

TEST(OAuthProviderOptionsTest, CopiesParametersAndScopesOntoTheProvider) {
  auto call = std::make_shared<platform::PluginCall>(
      "1", "signInWithMicrosoft",
      JSObject{{"customParameters",
                {{{"key", "prompt"}, {"value", "consent"}},
                 {{"key", "tenant"}, {"value", 7}},
                 {{"key", "prompt"}, {"value", "login"}},
                 {{"value", "no key"}},
                 "not an object",
                 {{"key", "login_hint"}, {"value", "a+b@example.com"}}}},
               {"scopes", {"mail.read", 3, "openid"}}},
      [](const platform::CallAnswer&) {});
  service::OAuthProvider provider;
  // Starts without a map, so the entries expected below can only be there if applySignInOptions
  // creates the map itself.
  provider.customParameters.reset();
  plugin::OAuthProviderHandler::applySignInOptions(call, provider);
  // Bad entries are dropped one by one and don't fail the call: tenant goes because 7 is not a
  // string, and the entry without a key and the plain string go too. For the repeated prompt the
  // later value wins, so consent gives way to login.
  const std::map<std::string, std::string> expected = {{"prompt", "login"},
                                                       {"login_hint", "a+b@example.com"}};
  EXPECT_EQ(provider.customParameters, expected);
  EXPECT_EQ(provider.scopes, (std::vector<std::string>{"mail.read", "openid"}));

  auto bare = std::make_shared<platform::PluginCall>("2", "signInWithGithub", JSObject::object(),
                                                     [](const platform::CallAnswer&) {});
  service::OAuthProvider fresh;
  plugin::OAuthProviderHandler::applySignInOptions(bare, fresh);
  EXPECT_EQ(fresh.scopes, std::vector<std::string>{});
  // Without options the provider ends with a map that is present but empty. An unset value would
  // not compare equal to an empty map, so this differs from the state after the reset above.
  EXPECT_EQ(fresh.customParameters, (std::map<std::string, std::string>{}));
}

struct OAuthFlowTest : ::testing::Test {
  PluginHarness harness;
  testing_support::FakeAuthClient& client() { return harness.client(); }
};

TEST_F(OAuthFlowTest, EachProviderMethodSignsInWithTheCredentialOfItsPage) {
  const std::vector<std::pair<std::string, std::string>> methods = {
      {"signInWithMicrosoft", "microsoft.com"},
      {"signInWithYahoo", "yahoo.com"},
      {"signInWithTwitter", "twitter.com"},
      {"signInWithGithub", "github.com"},
      {"signInWithOpenIdConnect", "oidc.corp"}};
  for (const auto& [method, providerId] : methods) {
    // Each method is given providerId oidc.corp, but only signInWithOpenIdConnect takes its
    // provider from it: signInWithGithub, for one, still opens github.com.
    auto answer = harness.call(method, {{"providerId", "oidc.corp"},
                                        {"scopes", {"a", "b"}},
                                        {"customParameters", {{{"key", "k"}, {"value", "v"}}}}});
    harness.drain();
    const auto* flow = client().lastCall("getCredentialWithProvider");
    ASSERT_TRUE(flow) << method;
    EXPECT_EQ(flow->args["providerId"], providerId);
    EXPECT_EQ(flow->args["scopes"], Json({"a", "b"}));
    EXPECT_EQ(flow->args["customParameters"], Json({{"k", "v"}}));
    EXPECT_FALSE(answer->answered());

    ASSERT_TRUE(
        client().finishCredential(Outcome<AuthCredential>::success(hostedCredential(providerId))));
    // The queue is not run between the finished page and this lookup: the credential must reach
    // sign-in within finishCredential itself. Only the answer to the page is read after another
    // drain.
    const auto* signIn = client().lastCall("signInWithCredential");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->args["credential"]["providerId"], providerId);
    ASSERT_TRUE(client().finishSignIn(Outcome<AuthDataResult>::success(signedIn("u", providerId))));
    harness.drain();
    EXPECT_EQ(answer->data()["user"]["uid"], "u") << method;
    EXPECT_EQ(answer->data()["credential"]["providerId"], providerId);
    // This token exists only in the result made by signedIn, so the page gets the credential the
    // client returned, not the one the hosted page produced.
    EXPECT_EQ(answer->data()["credential"]["accessToken"], "provider-access-token");
    EXPECT_EQ(answer->data()["additionalUserInfo"]["isNewUser"], true);
  }
}

TEST_F(OAuthFlowTest, SkipNativeAuthAnswersWithTheProviderOnly) {
  auto answer = harness.call("signInWithMicrosoft", {{"skipNativeAuth", true}});
  harness.drain();
  ASSERT_TRUE(client().finishCredential(
      Outcome<AuthCredential>::success(hostedCredential("microsoft.com"))));
  harness.drain();
  // The whole text is compared, so key order and the explicit nulls count too. The request URI and
  // session id are left out; of the credential the page receives the provider id alone.
  EXPECT_EQ(
      answer->text(),
      R"(resolve {"user":null,"credential":{"providerId":"microsoft.com"},"additionalUserInfo":null})");
  EXPECT_FALSE(client().lastCall("signInWithCredential"));
}

TEST_F(OAuthFlowTest, FlowErrorsAndRefusalsReachThePage) {
  // The person closes the page.
  auto closed = harness.call("signInWithGithub");
  harness.drain();
  client().finishCredential(Outcome<AuthCredential>::failure(
      service::authError(service::AuthErrorCode::kWebContextCancelled)));
  harness.drain();
  EXPECT_EQ(closed->text(),
            "reject [auth/popup-closed-by-user]: The interaction was cancelled by the user.");

  // A second page while one is open fails alone; the first one is still answered later.
  auto first = harness.call("signInWithYahoo");
  auto second = harness.call("linkWithTwitter");
  harness.drain();
  // No finishCredential was needed for this answer: the call is turned away while yahoo.com's page
  // waits, with the same code and text as a page the person closed.
  EXPECT_EQ(second->text(),
            "reject [auth/popup-closed-by-user]: The interaction was cancelled by the user.");
  EXPECT_EQ(client().lastCall("getCredentialWithProvider")->args["providerId"], "yahoo.com");
  // The handler keeps the open flow's provider in a member. A refused call must leave it alone, or
  // the running flow would be left with twitter.com's provider.
  EXPECT_EQ(harness.implementation()->oAuthProviderHandler->provider->providerId, "yahoo.com");
  client().finishCredential(Outcome<AuthCredential>::failure(
      service::authError(service::AuthErrorCode::kWebNetworkRequestFailed, "offline")));
  harness.drain();
  EXPECT_EQ(first->text(), "reject [auth/network-request-failed]: offline");

  // A provider the client refuses never shows a page.
  client().oAuthProviderError = service::Error::other("Sign-in with facebook.com is refused.");
  auto refused = harness.call("signInWithOpenIdConnect", {{"providerId", "facebook.com"}});
  harness.drain();
  EXPECT_EQ(refused->text(), "reject: Sign-in with facebook.com is refused.");
  // Nothing is pending, so the refusal came before the client began to wait for a page. The error
  // is made with Error::other, and its text above has no code in brackets.
  EXPECT_EQ(client().pendingCount(), 0u);
}

TEST_F(OAuthFlowTest, LinkingNeedsAUserOnlyOnceThePageIsDone) {
  // With nobody signed in the page still opens and runs to its end. The missing user is noticed
  // only when the credential arrives and has to be linked.
  auto nobody = harness.call("linkWithMicrosoft");
  harness.drain();
  ASSERT_TRUE(client().lastCall("getCredentialWithProvider"));
  client().finishCredential(Outcome<AuthCredential>::success(hostedCredential("microsoft.com")));
  harness.drain();
  EXPECT_EQ(nobody->text(), "reject: No user is signed in.");

  client().user = testing_support::sampleUser("linked");
  auto link = harness.call("linkWithGithub");
  harness.drain();
  client().finishCredential(Outcome<AuthCredential>::success(hostedCredential("github.com")));
  // The uid of the signed-in user goes along with the link. The fake takes the link's result
  // through finishSignIn, just as for a sign-in.
  EXPECT_EQ(client().lastCall("link")->args["uid"], "linked");
  client().finishSignIn(Outcome<AuthDataResult>::success(signedIn("linked", "github.com")));
  harness.drain();
  EXPECT_EQ(link->data()["user"]["uid"], "linked");
  EXPECT_EQ(link->data()["credential"]["providerId"], "github.com");
}

}  // namespace
