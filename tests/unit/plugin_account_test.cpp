// Account maintenance and token methods: what each asks of the client and how its completion is
// answered.
#include <gtest/gtest.h>

#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using service::Error;
using service::Outcome;
using testing_support::PluginHarness;

// Builds a harness whose client already has user u1, and settles the token request made at
// start-up. Calls and log are then cleared, so that a test sees only what its own calls cause and
// can check exact counts.
std::unique_ptr<PluginHarness> signedIn() {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser("u1");
  auto harness = std::make_unique<PluginHarness>(setup);
  // The start-up token.
  harness->client().finishToken(Outcome<service::AuthTokenResult>::success({}));
  harness->client().calls.clear();
  harness->log().clear();
  return harness;
}

TEST(AccountTest, EachMethodAsksTheClientOnceAndAnswersFromItsCompletion) {
  struct Case {
    const char* method;
    const char* options;
    const char* operation;
    const char* args;
  };
  // Each row gives the plugin method with its options, then the client operation and arguments
  // expected from them. Names may change on the way, as newEmail becomes email and oobCode becomes
  // code. Operations on the signed-in user carry its uid, while the password reset, action code
  // and token revocation rows do not. Settings left out are filled with null or false, and
  // settings that are not an object become null.
  const Case cases[] = {
      {"updateEmail", R"({"newEmail":"n@b.c"})", "updateEmail", R"({"email":"n@b.c","uid":"u1"})"},
      {"updatePassword", R"({"newPassword":"pw2"})", "updatePassword",
       R"({"password":"pw2","uid":"u1"})"},
      {"updateProfile", R"({"displayName":"New"})", "updateProfile",
       R"({"displayName":"New","uid":"u1"})"},
      {"verifyBeforeUpdateEmail",
       R"({"newEmail":"n@b.c","actionCodeSettings":{"url":"https://x.test/done"}})",
       "verifyBeforeUpdateEmail",
       R"({"email":"n@b.c","settings":{"android":null,"handleCodeInApp":false,)"
       R"("iOSBundleId":null,"linkDomain":null,"url":"https://x.test/done"},"uid":"u1"})"},
      {"sendEmailVerification", "{}", "sendEmailVerification", R"({"settings":null,"uid":"u1"})"},
      {"sendPasswordResetEmail", R"({"email":"a@b.c","actionCodeSettings":"not an object"})",
       "sendPasswordReset", R"({"email":"a@b.c","settings":null})"},
      {"confirmPasswordReset", R"({"oobCode":"c1","newPassword":"pw3"})", "confirmPasswordReset",
       R"({"code":"c1","newPassword":"pw3"})"},
      {"applyActionCode", R"({"oobCode":"c2"})", "applyActionCode", R"({"code":"c2"})"},
      {"deleteUser", "{}", "deleteUser", R"({"uid":"u1"})"},
      {"reload", "{}", "reload", R"({"uid":"u1"})"},
      {"revokeAccessToken", R"({"token":"apple-code"})", "revokeToken",
       R"({"authorizationCode":"apple-code"})"},
  };
  for (const auto& c : cases) {
    for (bool fails : {false, true}) {
      // A new harness for each outcome keeps the recorded calls at one and leaves no completion
      // pending from the round before.
      auto harness = signedIn();
      auto answer = harness->call(c.method, JSObject::parse(c.options));
      // This must stop the test on failure, because calls[0] is read next. Comparing the whole
      // list also catches an extra client call.
      ASSERT_EQ(harness->client().operations(), std::vector<std::string>{c.operation}) << c.method;
      // Both sides are compared as parsed JSON, so the key order in the table does not matter.
      EXPECT_EQ(harness->client().calls[0].args, Json::parse(c.args)) << c.method;
      // The call must stay open until the client completes; an early answer would hide a later
      // failure from the page.
      EXPECT_FALSE(answer->answered()) << c.method;
      if (fails) {
        // The client's number is turned into the code the page sees, here 17014 into
        // auth/requires-recent-login, and the message passes through unchanged.
        harness->client().finishWithError(Error::client(
            17014, "This operation is sensitive and requires recent authentication."));
        EXPECT_EQ(answer->text(),
                  "reject [auth/requires-recent-login]: This operation is sensitive and requires "
                  "recent authentication.")
            << c.method;
        // A failure leaves exactly one log line and a success none, which can be counted only
        // because signedIn cleared the log.
        EXPECT_EQ(harness->log().lines().size(), 1u) << c.method;
      } else {
        harness->client().finishWithError(std::nullopt);
        EXPECT_EQ(answer->text(), "resolve") << c.method;
        EXPECT_TRUE(harness->log().lines().empty()) << c.method;
      }
    }
  }
}

TEST(AccountTest, UpdateProfileSendsOnlyTheGivenValues) {
  struct Case {
    JSObject options;
    Json args;  // besides the uid
  };
  // A null or a value of the wrong type counts as not given and is left out, but an empty string
  // is a real value and is sent.
  const Case cases[] = {
      {{{"displayName", nullptr}}, Json::object()},
      {{{"displayName", 5}, {"photoUrl", false}}, Json::object()},
      {{{"displayName", ""}}, {{"displayName", ""}}},
      {{{"photoUrl", "https://x.test/p.png"}}, {{"photoUrl", "https://x.test/p.png"}}},
      // A given address that does not read as a URL is given as none.
      {{{"photoUrl", "not a url"}}, {{"photoUrl", nullptr}}},
  };
  for (const auto& c : cases) {
    auto harness = signedIn();
    auto answer = harness->call("updateProfile", c.options);
    // The uid is added here because it goes with each request, even when no profile value does.
    Json expected = c.args;
    expected["uid"] = "u1";
    EXPECT_EQ(harness->client().lastCall("updateProfile")->args, expected) << c.options.dump();
    harness->client().finishWithError(std::nullopt);
    EXPECT_EQ(answer->text(), "resolve");
  }
}

TEST(AccountTest, OverlappingCallsAreAnsweredIndependently) {
  auto harness = signedIn();
  // Both calls are open before either is finished. The completions are handed out in the order of
  // the calls, so the error goes to updateEmail and the success to reload.
  auto first = harness->call("updateEmail", {{"newEmail", "one@b.c"}});
  auto second = harness->call("reload");
  harness->client().finishWithError(Error::client(17007, "The email address is already in use."));
  harness->client().finishWithError(std::nullopt);
  EXPECT_EQ(first->text(),
            "reject [auth/email-already-in-use]: The email address is already in use.");
  EXPECT_EQ(second->text(), "resolve");
}

TEST(AccountTest, FetchSignInMethodsAnswersAListEvenWhenTheClientHasNone) {
  auto harness = signedIn();
  auto listed = harness->call("fetchSignInMethodsForEmail", {{"email", "a@b.c"}});
  harness->client().finishMethods(
      Outcome<std::vector<std::string>>::success({"password", "emailLink"}));
  EXPECT_EQ(listed->text(), R"(resolve {"signInMethods":["password","emailLink"]})");

  auto none = harness->call("fetchSignInMethodsForEmail", {{"email", "a@b.c"}});
  // An empty list must still reach the page as an empty array under signInMethods, not as a
  // missing key.
  harness->client().finishMethods(Outcome<std::vector<std::string>>::success({}));
  EXPECT_EQ(none->text(), R"(resolve {"signInMethods":[]})");

  auto failed = harness->call("fetchSignInMethodsForEmail", {{"email", "bad"}});
  harness->client().finishMethods(Outcome<std::vector<std::string>>::failure(
      Error::client(17008, "The email address is badly formatted.")));
  EXPECT_EQ(failed->text(), "reject [auth/invalid-email]: The email address is badly formatted.");
}

TEST(AccountTest, UnlinkAnswersTheUpdatedUser) {
  auto harness = signedIn();
  auto answer = harness->call("unlink", {{"providerId", "password"}});
  EXPECT_EQ(harness->client().lastCall("unlink")->args,
            (Json{{"providerId", "password"}, {"uid", "u1"}}));
  auto updated = testing_support::sampleUser("u1");
  // The completion's user is given no providers, so the empty list in the answer below has to come
  // from this user.
  updated.providerData.clear();
  harness->client().finishUnlink(Outcome<service::User>::success(updated));
  EXPECT_EQ(answer->data()["user"]["providerData"].dump(), "[]");

  // A failed unlink takes the same path, with 17016 becoming auth/no-such-provider.
  auto missing = harness->call("unlink", {{"providerId", "github.com"}});
  harness->client().finishUnlink(Outcome<service::User>::failure(
      Error::client(17016, "User was not linked to an account with the given provider.")));
  EXPECT_EQ(missing->text(),
            "reject [auth/no-such-provider]: User was not linked to an account with the given "
            "provider.");
}

TEST(TokenTest, GetIdTokenPassesForceRefreshAndAnswersTheTokenText) {
  auto harness = signedIn();
  struct Case {
    JSObject options;
    bool force;
  };
  // Only a real true forces a refresh. Leaving the option out or giving the text "yes" both count
  // as false.
  const Case cases[] = {{JSObject::object(), false},
                        {{{"forceRefresh", true}}, true},
                        {{{"forceRefresh", "yes"}}, false}};
  for (const auto& c : cases) {
    auto answer = harness->call("getIdToken", c.options);
    // The harness is shared by all three cases, so the newest call is the one to check. getIdToken
    // has no client operation of its own: it uses getIdTokenResult and passes on just the token
    // text.
    EXPECT_EQ(harness->client().lastCall("getIdTokenResult")->args,
              (Json{{"forceRefresh", c.force}, {"uid", "u1"}}));
    service::AuthTokenResult token;
    token.token = "id-token";
    harness->client().finishToken(Outcome<service::AuthTokenResult>::success(token));
    EXPECT_EQ(answer->text(), R"(resolve {"token":"id-token"})");
  }
}

TEST(TokenTest, GetIdTokenResultAnswersTheDecodedTokenOrTheClientsError) {
  auto harness = signedIn();
  auto answer = harness->call("getIdTokenResult", {{"forceRefresh", true}});
  service::AuthTokenResult token;
  // The raw token is filled in but is absent from the expected answer, so the test fails if it
  // leaks into the decoded result.
  token.token = "never shown";
  // The client gives dates in seconds and the page gets milliseconds: 1700000000 becomes
  // 1700000000000. The expiry lies 3600 seconds later and becomes 1700003600000.
  token.issuedAtDate = 1700000000;
  token.authDate = 1700000000;
  token.expirationDate = 1700003600;
  token.signInProvider = "custom";
  token.claims = {{"admin", true}};
  harness->client().finishToken(Outcome<service::AuthTokenResult>::success(token));
  // The second factor was never set and is answered as an empty string. The whole text is
  // compared, so the order of the keys counts too.
  EXPECT_EQ(answer->text(),
            R"(resolve {"authTime":1700000000000,"expirationTime":1700003600000,)"
            R"("issuedAtTime":1700000000000,"signInProvider":"custom","signInSecondFactor":"",)"
            R"("claims":{"admin":true}})");

  // The same client completion also serves getIdToken, so a token that cannot be decoded rejects
  // that call as well, with 18000 becoming auth/malformed-jwt.
  auto malformed = harness->call("getIdToken");
  harness->client().finishToken(Outcome<service::AuthTokenResult>::failure(
      Error::client(18000, "Failed to decode the ID token.")));
  EXPECT_EQ(malformed->text(), "reject [auth/malformed-jwt]: Failed to decode the ID token.");
}

}  // namespace
