// The account calls on the wire, through the real client, against a recording fake service:
// bodies with their absent fields, the order of the requests of each operation, and what each
// does to the kept user.
#include <gtest/gtest.h>

#include "service/errors.h"
#include "tests/support/signed_in_test.h"

namespace {

using service::ActionCodeSettings;
using service::Completion;
using service::Json;
using testing_support::ScriptedReply;

// The service's host name is the first segment of the path, so requests to different hosts can be
// told apart on the one fake service.
const std::string kV3 = "/www.googleapis.com/identitytoolkit/v3/relyingparty/";

// A user with two linked providers, password and phone, which the unlink test removes one after
// the other. The email is a parameter so that a later reload can answer with a changed one.
Json accountReply(const std::string& email = "a@example.com") {
  return {{"users",
           {{{"localId", "uid-1"},
             {"email", email},
             {"passwordHash", "x"},
             {"phoneNumber", "+15550100"},
             {"providerUserInfo",
              {{{"providerId", "password"}, {"federatedId", email}},
               {{"providerId", "phone"}, {"phoneNumber", "+15550100"}}}}}}}};
}

class AccountTest : public testing_support::SignedInTest {
 protected:
  // Each test starts signed in, which is where the token-1 and uid-1 in the expected bodies come
  // from. sent() leaves the sign-in requests out, so index 0 is the first request of the test
  // itself.
  void SetUp() override { signIn(accountReply()); }
};

ActionCodeSettings settingsWithAndroid() {
  ActionCodeSettings settings;
  settings.url = "https://app.example.com/finish";
  // With false and nullopt for the last two fields, the body carries only androidPackageName and
  // no keys for the other Android settings.
  settings.android = service::AndroidSettings{"com.example.app", false, std::nullopt};
  return settings;
}

TEST_F(AccountTest, EachOperationSendsItsBody) {
  // No url is set, so the sign-in link body has no continueUrl; absent fields are left out rather
  // than sent empty or null.
  ActionCodeSettings inApp;
  inApp.handleCodeInApp = true;
  inApp.iOSBundleId = "dev.authshell.demo";
  inApp.linkDomain = "links.example.com";
  struct Case {
    std::string name;
    std::function<void(Completion<void>)> start;
    std::string path;
    std::string body;
  };
  // Bodies are compared as exact text, so the order of the keys counts as well as their values.
  // The lambdas capture by reference and read the client and the user when they run, not when the
  // table is built. The revocation row goes to a different host and path than the others.
  const std::vector<Case> cases = {
      {"password reset without settings",
       [&](auto done) { client->sendPasswordReset("b@example.com", std::nullopt, done); },
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"PASSWORD_RESET","email":"b@example.com","clientType":"CLIENT_TYPE_IOS"})"},
      {"password reset with android settings",
       [&](auto done) { client->sendPasswordReset("b@example.com", settingsWithAndroid(), done); },
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"PASSWORD_RESET","email":"b@example.com","continueUrl":"https://app.example.com/finish","androidPackageName":"com.example.app","clientType":"CLIENT_TYPE_IOS"})"},
      {"sign-in link", [&](auto done) { client->sendSignInLink("b@example.com", inApp, done); },
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"EMAIL_SIGNIN","email":"b@example.com","iOSBundleId":"dev.authshell.demo","canHandleCodeInApp":true,"linkDomain":"links.example.com","clientType":"CLIENT_TYPE_IOS"})"},
      {"email verification",
       [&](auto done) { client->sendEmailVerification(user(), std::nullopt, done); },
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"VERIFY_EMAIL","idToken":"token-1","clientType":"CLIENT_TYPE_IOS"})"},
      {"verify before update",
       [&](auto done) {
         client->verifyBeforeUpdateEmail(user(), "c@example.com", std::nullopt, done);
       },
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"VERIFY_AND_CHANGE_EMAIL","idToken":"token-1","newEmail":"c@example.com","clientType":"CLIENT_TYPE_IOS"})"},
      {"confirm password reset",
       [&](auto done) { client->confirmPasswordReset("oob-1", "new-pw", done); },
       kV3 + "resetPassword", R"({"oobCode":"oob-1","newPassword":"new-pw"})"},
      {"apply action code", [&](auto done) { client->applyActionCode("oob-2", done); },
       kV3 + "setAccountInfo", R"({"oobCode":"oob-2","returnSecureToken":true})"},
      {"revoke token", [&](auto done) { client->revokeToken("auth-code", done); },
       "/identitytoolkit.googleapis.com/v2/accounts:revokeToken",
       R"({"providerId":"apple.com","tokenType":"3","token":"auth-code","idToken":"token-1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count taken beforehand is also the index of the next request in the full list. The size
    // check then proves that the operation sent exactly one request.
    const auto before = fake.requestCount();
    // All rows get the same reply, queued before the operation starts so that it is there when the
    // request arrives.
    fake.enqueue(ScriptedReply::json({{"email", "b@example.com"}}));
    EXPECT_FALSE(run(c.start).has_value());
    const auto all = fake.requests();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all[before].method, "POST");
    EXPECT_EQ(all[before].path(), c.path);
    EXPECT_EQ(all[before].body, c.body);
  }
}

TEST_F(AccountTest, APasswordResetAskedForARecaptchaTokenIsSentOnceMoreWithTheVersion) {
  // The replies are used in order: the first attempt is refused, the second request fetches the
  // reCAPTCHA key, and the third repeats the reset. Its body is the usual one with
  // recaptchaVersion added at the end.
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN"));
  fake.enqueue(ScriptedReply::json({{"recaptchaKey", "projects/p/keys/k"}}));
  fake.enqueue(ScriptedReply::json({{"email", "b@example.com"}}));
  EXPECT_FALSE(run([&](auto done) {
                 client->sendPasswordReset("b@example.com", std::nullopt, done);
               }).has_value());
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].body,
            R"({"requestType":"PASSWORD_RESET","email":"b@example.com",)"
            R"("clientType":"CLIENT_TYPE_IOS","recaptchaVersion":"RECAPTCHA_ENTERPRISE"})");
}

TEST_F(AccountTest, FetchesSignInMethods) {
  fake.enqueue(ScriptedReply::json({{"signinMethods", {"password", "emailLink"}}}));
  // A reply without signinMethods counts as an empty list, not as an error.
  fake.enqueue(ScriptedReply::json({{"registered", false}}));
  for (const auto& expected :
       {std::vector<std::string>{"password", "emailLink"}, std::vector<std::string>{}}) {
    const auto methods = testing_support::await<std::vector<std::string>>(
        [&](auto done) { client->fetchSignInMethods("b@example.com", done); });
    ASSERT_TRUE(methods.ok());
    EXPECT_EQ(*methods, expected);
  }
  EXPECT_EQ(sent()[0].body, R"({"identifier":"b@example.com","continueUri":"http://localhost"})");
}

TEST_F(AccountTest, AProfileChangeReloadsSendsTheGivenFieldsAndKeepsThem) {
  // The first reply answers the reload that comes before the change, the second the change itself.
  // Swapping them would hand the tokens to the reload.
  fake.enqueue(ScriptedReply::json(accountReply()));
  fake.enqueue(ScriptedReply::json(
      {{"idToken", "token-2"}, {"refreshToken", "refresh-2"}, {"expiresIn", "3600"}}));
  service::ProfileChange change;
  change.displayName = "Bea";
  EXPECT_FALSE(run([&](auto done) { client->updateProfile(user(), change, done); }).has_value());
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path(), kV3 + "getAccountInfo");
  EXPECT_EQ(requests[1].body,
            R"({"idToken":"token-1","displayName":"Bea","returnSecureToken":true})");
  // The reply to the change carries no display name, so the new one is kept from what was asked
  // for.
  EXPECT_EQ(user().displayName, "Bea");
  // The new tokens are the user's and are reported, once.
  EXPECT_EQ(listeners.tokens, (std::vector<std::string>{"uid-1"}));

  // Nothing given: nothing sent.
  EXPECT_FALSE(run([&](auto done) { client->updateProfile(user(), {}, done); }).has_value());
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(AccountTest, AnEmailChangeEndsWithAReloadWithTheNewToken) {
  // Three replies for three requests: a reload, the change, and a second reload. The change
  // returns token-2, and the last request has to carry it, which shows that the new token was
  // stored before the reload began.
  fake.enqueue(ScriptedReply::json(accountReply()));
  fake.enqueue(ScriptedReply::json({{"idToken", "token-2"},
                                    {"refreshToken", "refresh-2"},
                                    {"expiresIn", "3600"},
                                    {"email", "c@example.com"}}));
  fake.enqueue(ScriptedReply::json(accountReply("c@example.com")));
  EXPECT_FALSE(
      run([&](auto done) { client->updateEmail(user(), "c@example.com", done); }).has_value());
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body,
            R"({"idToken":"token-1","email":"c@example.com","returnSecureToken":true})");
  EXPECT_EQ(requests[2].body, R"({"idToken":"token-2"})");
  EXPECT_EQ(user().email, "c@example.com");
}

TEST_F(AccountTest, UnlinkChecksLocallyAndRemovesTheProvider) {
  auto outcome = testing_support::await<service::User>(
      [&](auto done) { client->unlink(user(), "google.com", done); });
  ASSERT_FALSE(outcome.ok());
  // The user has no google.com provider, so the client refuses with 17016 by itself and sends
  // nothing.
  EXPECT_EQ(outcome.error().code, 17016);
  EXPECT_TRUE(sent().empty());

  // The first reply lists no providers at all, yet phone must still count as linked in the second
  // pass. So the client removes the named provider from the user it keeps and does not take over
  // the list in the reply. Neither reply brings new tokens, so both bodies carry token-1.
  for (const std::string provider : {"password", "phone"}) {
    SCOPED_TRACE(provider);
    fake.enqueue(ScriptedReply::json({{"providerUserInfo", Json::array()}}));
    outcome = testing_support::await<service::User>(
        [&](auto done) { client->unlink(user(), provider, done); });
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(sent().back().body, R"({"idToken":"token-1","deleteProvider":[")" + provider +
                                      R"("],"returnSecureToken":true})");
    for (const auto& info : outcome->providerData) EXPECT_NE(info.providerId, provider);
  }
  EXPECT_TRUE(user().providerData.empty());
  // Unlinking the phone provider clears the phone number as well as its entry in the provider
  // list.
  EXPECT_FALSE(user().phoneNumber.has_value());
}

TEST_F(AccountTest, DeletingTheUserSignsItOut) {
  fake.enqueue(ScriptedReply::json({{"kind", "deleted"}}));
  EXPECT_FALSE(run([&](auto done) { client->deleteUser(user(), done); }).has_value());
  EXPECT_EQ(sent()[0].body, R"({"idToken":"token-1","localId":"uid-1"})");
  EXPECT_FALSE(client->currentUser().has_value());
  // The listener records "-" when there is no user, so the sign-out is reported as well as
  // applied.
  EXPECT_EQ(listeners.states.back(), "-");
}

// USER_NOT_FOUND has two effects: the caller gets error 17011, and the kept user is dropped, since
// its account no longer exists on the service.
TEST_F(AccountTest, AReloadForAUserThatIsGoneSignsItOut) {
  fake.enqueue(ScriptedReply::serviceError("USER_NOT_FOUND"));
  const auto error = run([&](auto done) { client->reload(user(), done); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 17011);
  EXPECT_FALSE(client->currentUser().has_value());
}

}  // namespace
