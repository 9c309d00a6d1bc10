// Account calls on the wire, against a recording fake service: which calls carry the tenant and
// which fields stay out, the reCAPTCHA step of mailed codes ("captchaResp", the one retry, the
// kinds that never pass through it), and an account update that must renew its token first.
#include <gtest/gtest.h>

#include "tests/support/signed_in_test.h"

namespace {

using namespace std::chrono_literals;
using service::ActionCodeSettings;
using service::Completion;
using service::Json;
using testing_support::ScriptedReply;

// Requests go to the fake's own address, so the expected paths carry the service's host name as
// their first segment.
const std::string kV3 = "/www.googleapis.com/identitytoolkit/v3/relyingparty/";

// The answer to an account lookup, for one password user. It holds a photo URL but no display
// name, so a test can tell values it set itself from looked-up ones.
Json accountReply() {
  return {
      {"users",
       {{{"localId", "uid-1"},
         {"email", "a@example.com"},
         {"passwordHash", "x"},
         {"photoUrl", "https://example.com/old.png"},
         {"providerUserInfo", {{{"providerId", "password"}, {"federatedId", "a@example.com"}}}}}}}};
}

// A reCAPTCHA library that hands out one token and records the actions asked for.
class TokenLibrary : public service::RecaptchaLibrary {
 public:
  // Setup and token requests are answered at once, inside the call, so the tests have nothing to
  // wait for or release.
  bool hasActionType() const override { return true; }
  void setUp(const std::string&, service::Completion<void> done) override {
    done(service::Outcome<void>::success());
  }
  void token(const std::string& action,
             std::function<void(std::optional<std::string>)> done) override {
    // Recorded before `done` runs, so the log is already complete when the caller goes on to send
    // its request.
    actions.push_back(action);
    done("recaptcha-token");
  }
  std::vector<std::string> actions;
};

// Builds the configuration reply with one provider entry, whose enforcement state the test
// chooses. The tests pass "OFF" and "ENFORCE".
ScriptedReply recaptchaConfig(const std::string& state) {
  return ScriptedReply::json(
      {{"recaptchaKey", "projects/p/keys/site-key"},
       {"recaptchaEnforcementState",
        {{{"provider", "EMAIL_PASSWORD_PROVIDER"}, {"enforcementState", state}}}}});
}

class AccountWireTest : public testing_support::SignedInTest {
 protected:
  // Every test calls this first, since `client` is empty until the sign-in makes it. `expiresIn`
  // is the ID token's lifetime in seconds, as text.
  void start(service::ClientSettings settings = {}, const std::string& expiresIn = "3600") {
    signIn(accountReply(), std::move(settings), expiresIn);
  }
};

// Runs a table of calls on one signed-in client, so state carries over from case to case and their
// order matters: deletion has to come last. Bodies are compared as whole strings, which checks the
// order of the fields and the absence of extra ones.
TEST_F(AccountWireTest, BodiesCarryTheTenantWhereTheyMayAndLeaveAbsentFieldsOut) {
  start();
  // Set after the sign-in, so it bears on the calls in the table and not on the sign-in's own
  // requests.
  client->setTenantId("tenant-1");
  ActionCodeSettings full;
  full.url = "https://app.example.com/done";
  full.iOSBundleId = "dev.authshell.demo";
  full.android = service::AndroidSettings{"com.example.app", true, "12"};
  full.handleCodeInApp = true;
  full.linkDomain = "links.example.com";
  // The display name is left unset here, and the expected body has no field for it.
  service::ProfileChange photoOnly;
  photoOnly.photoUrl = std::optional<std::string>("https://example.com/new.png");
  service::ProfileChange unparsablePhoto;
  unparsablePhoto.photoUrl = std::optional<std::string>();  // given, but not a URL: none
  // Profile and password changes replace the user's tokens. Repeating the sign-in's values lets
  // later cases still expect "token-1", and the hour's lifetime keeps them from having to renew
  // it.
  const Json newTokens = {
      {"idToken", "token-1"}, {"refreshToken", "refresh-1"}, {"expiresIn", "3600"}};

  // `replies` are queued in the order of the requests, and their count is also the number of
  // requests the call must make. The password case has three replies and `checked` 1, so three
  // requests are expected and the second one's body is compared.
  struct Case {
    std::string name;
    std::function<void(Completion<void>)> begin;
    std::vector<ScriptedReply> replies;
    std::size_t checked;  // which of the operation's requests holds the body
    std::string path;
    std::string body;
  };
  // Updates look the account up before they send the change, hence index 1 for their bodies. The
  // password case is followed by one more lookup, which takes the third reply.
  const std::vector<Case> cases = {
      {"password reset, no settings",
       [&](auto done) { client->sendPasswordReset("b@example.com", std::nullopt, done); },
       {ScriptedReply::json(Json::object())},
       0,
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"PASSWORD_RESET","email":"b@example.com","clientType":"CLIENT_TYPE_IOS","tenantId":"tenant-1"})"},
      {"email verification, every setting",
       [&](auto done) { client->sendEmailVerification(user(), full, done); },
       {ScriptedReply::json(Json::object())},
       0,
       kV3 + "getOobConfirmationCode",
       R"({"requestType":"VERIFY_EMAIL","idToken":"token-1","continueUrl":"https://app.example.com/done","iOSBundleId":"dev.authshell.demo","androidPackageName":"com.example.app","androidMinimumVersion":"12","androidInstallApp":true,"canHandleCodeInApp":true,"linkDomain":"links.example.com","clientType":"CLIENT_TYPE_IOS","tenantId":"tenant-1"})"},
      {"confirm password reset",
       [&](auto done) { client->confirmPasswordReset("oob-1", "new-pw", done); },
       {ScriptedReply::json({{"email", "a@example.com"}})},
       0,
       kV3 + "resetPassword",
       R"({"oobCode":"oob-1","newPassword":"new-pw","tenantId":"tenant-1"})"},
      {"apply action code",
       [&](auto done) { client->applyActionCode("oob-2", done); },
       {ScriptedReply::json(Json::object())},
       0,
       kV3 + "setAccountInfo",
       R"({"oobCode":"oob-2","returnSecureToken":true,"tenantId":"tenant-1"})"},
      {"sign-in methods",
       [&](auto done) {
         // This call completes with a value, so the value is dropped to fit the table's
         // `Completion<void>`.
         client->fetchSignInMethods("b@example.com",
                                    [done](auto outcome) { done(outcome.withoutValue()); });
       },
       {ScriptedReply::json(Json::object())},
       0,
       kV3 + "createAuthUri",
       R"({"identifier":"b@example.com","continueUri":"http://localhost","tenantId":"tenant-1"})"},
      {"profile, photo only",
       [&](auto done) { client->updateProfile(user(), photoOnly, done); },
       {ScriptedReply::json(accountReply()), ScriptedReply::json(newTokens)},
       1,
       kV3 + "setAccountInfo",
       R"({"idToken":"token-1","photoUrl":"https://example.com/new.png","returnSecureToken":true,"tenantId":"tenant-1"})"},
      {"profile, photo that is no URL",
       [&](auto done) { client->updateProfile(user(), unparsablePhoto, done); },
       {ScriptedReply::json(accountReply()), ScriptedReply::json(newTokens)},
       1,
       kV3 + "setAccountInfo",
       R"({"idToken":"token-1","returnSecureToken":true,"tenantId":"tenant-1"})"},
      {"password",
       [&](auto done) { client->updatePassword(user(), "pw-2", done); },
       {ScriptedReply::json(accountReply()), ScriptedReply::json(newTokens),
        ScriptedReply::json(accountReply())},
       1,
       kV3 + "setAccountInfo",
       R"({"idToken":"token-1","password":"pw-2","returnSecureToken":true,"tenantId":"tenant-1"})"},
      {"revoke: no tenant",
       [&](auto done) { client->revokeToken("code-1", done); },
       {ScriptedReply::json(Json::object())},
       0,
       "/identitytoolkit.googleapis.com/v2/accounts:revokeToken",
       R"({"providerId":"apple.com","tokenType":"3","token":"code-1","idToken":"token-1"})"},
      {"reload: no tenant",
       [&](auto done) { client->reload(user(), done); },
       {ScriptedReply::json(accountReply())},
       0,
       kV3 + "getAccountInfo",
       R"({"idToken":"token-1"})"},
      {"delete: no tenant",
       [&](auto done) { client->deleteUser(user(), done); },
       {ScriptedReply::json(Json::object())},
       0,
       kV3 + "deleteAccount",
       R"({"idToken":"token-1","localId":"uid-1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake's request list keeps growing, so each case finds its own requests by counting from
    // here.
    const auto before = fake.requestCount();
    for (const auto& reply : c.replies) fake.enqueue(reply);
    const auto error = run(c.begin);
    // The message is streamed just when the check fails, so `error` is not dereferenced while it
    // is empty.
    EXPECT_FALSE(error.has_value()) << error->message;
    const auto all = fake.requests();
    // An assertion that ends the test, because the lines below index into the list and would read
    // past its end if a request were absent.
    ASSERT_EQ(all.size(), before + c.replies.size());
    EXPECT_EQ(all[before + c.checked].path(), c.path);
    EXPECT_EQ(all[before + c.checked].body, c.body);
    // Checked inside the loop because later cases fetch the account again, and that reply carries
    // the old photo URL.
    if (c.name == "profile, photo that is no URL") {
      EXPECT_EQ(user().photoUrl, std::nullopt);  // the given photo is kept as none
    }
  }
  EXPECT_FALSE(client->currentUser().has_value());  // the last case deleted the user
}

// The first call makes three requests: the mail, the reCAPTCHA configuration it fetches after the
// refusal, and the mail again.
TEST_F(AccountWireTest, SignInLinksAskedForARecaptchaTokenAreSentOnceMoreWithTheVersion) {
  start();
  ActionCodeSettings settings;
  settings.handleCodeInApp = true;
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN"));
  // With the state "OFF" the second send gains the version field but no "captchaResp", and this
  // client was given no library to get a token from.
  fake.enqueue(recaptchaConfig("OFF"));
  fake.enqueue(ScriptedReply::json(Json::object()));
  EXPECT_FALSE(run([&](auto done) { client->sendSignInLink("b@example.com", settings, done); }));
  auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  // The closing brace is left off so that each expected body can add its own ending. The first
  // send ends right here, which shows that it carried no reCAPTCHA field.
  const std::string first =
      R"({"requestType":"EMAIL_SIGNIN","email":"b@example.com","canHandleCodeInApp":true,"clientType":"CLIENT_TYPE_IOS")";
  EXPECT_EQ(requests[0].body, first + "}");
  EXPECT_EQ(requests[2].body, first + R"(,"recaptchaVersion":"RECAPTCHA_ENTERPRISE"})");

  // The retry happens once: a second refusal is the answer.
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN"));
  // This answers the retry. No configuration reply is queued in between, since the client keeps
  // the state it fetched during the first call.
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN"));
  const auto refused =
      run([&](auto done) { client->sendSignInLink("b@example.com", settings, done); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code, 17999);  // the service's refusal is an internal error
  // Three requests from the first call and two from this one: the send and its single retry.
  EXPECT_EQ(sent().size(), 5u);
}

// Four requests are expected for two mails: the refused reset, the configuration, the reset with a
// token, and then the sign-in link, which has its token on the first send.
TEST_F(AccountWireTest, AnEnforcedProjectSendsTheTokenAsCaptchaRespFromTheFirstSend) {
  auto library = std::make_shared<TokenLibrary>();
  service::ClientSettings settings;
  // The library must be in the settings before `start`, which builds the client from them.
  settings.recaptcha = library;
  start(settings);
  // The first refusal brings the enforced state; from then on the fields come first.
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN"));
  // Unlike "OFF", this state makes the client ask the library for a token before it sends again.
  fake.enqueue(recaptchaConfig("ENFORCE"));
  fake.enqueue(ScriptedReply::json(Json::object()));
  EXPECT_FALSE(run([&](auto done) { client->sendPasswordReset("b@example.com", {}, done); }));
  // One reply is enough for this call, because the enforced state is remembered and no refusal or
  // configuration request comes first.
  fake.enqueue(ScriptedReply::json(Json::object()));
  EXPECT_FALSE(run([&](auto done) { client->sendSignInLink("c@example.com", {}, done); }));
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 4u);
  // Both mails end alike, so the shared tail is written once and each body adds its own request
  // type and address in front.
  const std::string withToken =
      R"("captchaResp":"recaptcha-token","clientType":"CLIENT_TYPE_IOS","recaptchaVersion":"RECAPTCHA_ENTERPRISE"})";
  EXPECT_EQ(requests[2].body,
            R"({"requestType":"PASSWORD_RESET","email":"b@example.com",)" + withToken);
  EXPECT_EQ(requests[3].body,
            R"({"requestType":"EMAIL_SIGNIN","email":"c@example.com",)" + withToken);
  // One token was asked for per mail sent with the fields. The refused first send asked for none,
  // or there would be three entries.
  EXPECT_EQ(library->actions, (std::vector<std::string>{"getOobCode", "getOobCode"}));
  // The token belongs under "captchaResp", so the similar longer name must be absent.
  EXPECT_FALSE(requests[3].json().contains("captchaResponse"));

  // Verification mails never pass through the step.
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN"));
  const auto refused = run([&](auto done) { client->sendEmailVerification(user(), {}, done); });
  ASSERT_TRUE(refused.has_value());
  // Four requests before and one now: even with enforcement on, the refusal leads neither to a
  // retry nor to another configuration request.
  EXPECT_EQ(sent().size(), 5u);
  EXPECT_FALSE(sent().back().json().contains("captchaResp"));
}

// The update needs three requests in this order: token renewal, account lookup, change. The lookup
// and the change must both carry the renewed token and not "token-1".
TEST_F(AccountWireTest, AnUpdateWithADueTokenRenewsItFirstAndReportsEachNewToken) {
  start({}, /*expiresIn=*/"100");  // due at once
  // The expiry is counted from the test's clock, not the real one: 1800000000 + 3600 = 1800003600.
  // The uid is the one in `accountReply`.
  const std::string renewed =
      testing_support::makeIdToken(service::secondsSince1970(clock.now()) + 3600, "uid-1");
  fake.enqueue(ScriptedReply::json({{"access_token", renewed}, {"expires_in", "3600"}}));
  fake.enqueue(ScriptedReply::json(accountReply()));
  // Leaves "expiresIn" out on purpose; the last part of the test depends on it.
  fake.enqueue(ScriptedReply::json({{"idToken", "token-3"}, {"refreshToken", "refresh-3"}}));
  service::ProfileChange change;
  change.displayName = "Bea";
  EXPECT_FALSE(run([&](auto done) { client->updateProfile(user(), change, done); }));
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path(), "/securetoken.googleapis.com/v1/token");
  EXPECT_EQ(requests[1].body, R"({"idToken":")" + renewed + R"("})");
  EXPECT_EQ(requests[2].body,
            R"({"idToken":")" + renewed + R"(","displayName":"Bea","returnSecureToken":true})");
  // Listener calls may still be waiting on the main queue, so it is run before the log is read.
  platform::drainMainQueue();
  // The log holds user ids, not tokens. One entry stems from the renewal and one from the tokens
  // in the update's reply.
  EXPECT_EQ(listeners.tokens, (std::vector<std::string>{"uid-1", "uid-1"}));
  // The lookup reply has no display name, so this one comes from the change itself.
  EXPECT_EQ(user().displayName, "Bea");

  // The reply's tokens (without a lifetime) are the user's now: the next call renews them.
  fake.enqueue(ScriptedReply::json({{"access_token", renewed + "x"}}));
  fake.enqueue(ScriptedReply::json(accountReply()));
  EXPECT_FALSE(run([&](auto done) { client->reload(user(), done); }));
  // Index 3 is the first request after the update's three. It presents "refresh-3", which shows
  // that the update's reply replaced "refresh-1".
  EXPECT_EQ(sent()[3].body, R"({"grantType":"refresh_token","refreshToken":"refresh-3"})");
}

}  // namespace
