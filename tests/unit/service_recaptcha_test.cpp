// The reCAPTCHA protection step of password sign-up and sign-in, on the wire.
#include <gtest/gtest.h>

#include "platform/bridge/logger.h"
#include "service/errors.h"
#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"

namespace {

using service::AuthDataResult;
using service::Completion;
using service::Json;
using testing_support::FakeService;
using testing_support::ScratchFolder;
using testing_support::ScriptedReply;

// Drives password sign-up and sign-in against a scripted HTTP service and checks the requests that
// result, some of them byte for byte. Each test queues replies in the order the client should ask
// for them: the refused attempt, the configuration, the retried attempt, then the account lookup.
// The number of requests is checked as well, since an extra retry or fetch would show only there.
// Where a token is needed, a scripted library answers at once and records the site keys and
// actions it was given.
const std::string kKey = "?key=test-api-key";

// The refusal that makes a password request fetch the configuration. Another service error, such
// as SOMETHING_ELSE in the last test, does not.
ScriptedReply missingToken() {
  return ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN : Token required", 400);
}

// Only the password provider's state varies. The phone entry stays at ENFORCE, so a client that
// read the wrong entry would act as enforced even in the tests that pass OFF.
ScriptedReply config(const std::string& state,
                     const std::string& key = "projects/p/keys/site-key-1") {
  return ScriptedReply::json(
      {{"recaptchaKey", key},
       {"recaptchaEnforcementState",
        {{{"provider", "EMAIL_PASSWORD_PROVIDER"}, {"enforcementState", state}},
         {{"provider", "PHONE_PROVIDER"}, {"enforcementState", "ENFORCE"}}}}});
}

ScriptedReply session() {
  return ScriptedReply::json({{"idToken", "t"}, {"refreshToken", "r"}, {"expiresIn", "3600"}});
}

// Answers the account lookup that follows a successful session, so it is queued right after
// session().
ScriptedReply account() { return ScriptedReply::json({{"users", {{{"localId", "u"}}}}}); }

// Calls both callbacks before returning, so no test has to wait for the library. Setup succeeds
// every time; a token of nullopt plays a failed retrieval.
class ScriptedLibrary : public service::RecaptchaLibrary {
 public:
  explicit ScriptedLibrary(std::optional<std::string> token) : token_(std::move(token)) {}
  bool hasActionType() const override { return true; }
  void setUp(const std::string& siteKey, service::Completion<void> done) override {
    siteKeys.push_back(siteKey);
    done(service::Outcome<void>::success());
  }
  void token(const std::string& action,
             std::function<void(std::optional<std::string>)> done) override {
    actions.push_back(action);
    done(token_);
  }
  std::vector<std::string> siteKeys;
  std::vector<std::string> actions;

 private:
  std::optional<std::string> token_;
};

class RecaptchaTest : public ::testing::Test {
 protected:
  // Must run before signIn() or createUser(), as `client` is null until then. Without an argument
  // the client has no reCAPTCHA library.
  void start(std::shared_ptr<service::RecaptchaLibrary> library = nullptr) {
    service::ClientSettings settings;
    settings.recaptcha = std::move(library);
    client = testing_support::makeClient(dir.path(), fake.hostAndPort(), settings);
  }
  service::Outcome<AuthDataResult> signIn() {
    return testing_support::awaitSignIn(
        [&](Completion<AuthDataResult> done) { client->signIn("a@x.com", "pw", done); });
  }
  service::Outcome<AuthDataResult> createUser() {
    return testing_support::awaitSignIn(
        [&](Completion<AuthDataResult> done) { client->createUser("a@x.com", "pw", done); });
  }

  ScratchFolder dir;
  FakeService fake;
  // Declared last so that it is destroyed first, while the service and the folder it was given
  // still exist.
  std::unique_ptr<service::Auth> client;
};

TEST_F(RecaptchaTest, AMissingTokenFetchesTheConfigurationAndRetriesOnceWithTheVersion) {
  start();
  for (auto reply : {missingToken(), config("OFF"), session(), account()}) fake.enqueue(reply);
  const auto outcome = signIn();
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  const auto requests = fake.requests();
  // Stops the test here on a wrong count, because the checks below index up to requests[3].
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[0].json().contains("recaptchaVersion"));
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/identitytoolkit.googleapis.com/v2/recaptchaConfig" + kKey +
                                    "&clientType=CLIENT_TYPE_IOS&version=RECAPTCHA_ENTERPRISE");
  // The raw text is compared, so the order of the members counts too. With the state OFF the retry
  // adds the version but no captchaResponse.
  EXPECT_EQ(requests[2].body,
            R"({"email":"a@x.com","password":"pw","recaptchaVersion":"RECAPTCHA_ENTERPRISE",)"
            R"("returnSecureToken":true,"clientType":"CLIENT_TYPE_IOS"})");
  EXPECT_EQ(requests[3].path(),
            "/www.googleapis.com/identitytoolkit/v3/relyingparty/getAccountInfo");
}

TEST_F(RecaptchaTest, TheRetryHappensAtMostOnce) {
  start();
  for (auto reply : {missingToken(), config("OFF"), missingToken()}) fake.enqueue(reply);
  const auto outcome = signIn();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17999);
  // The second refusal ends the call with the general code 17999: no second configuration fetch
  // and no third attempt.
  EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(RecaptchaTest, AnEnforcedProjectWithoutTheLibraryFailsWith17208) {
  start();
  for (auto reply : {missingToken(), config("ENFORCE")}) fake.enqueue(reply);
  auto outcome = signIn();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17208);
  // The refused attempt and the configuration fetch; the retry is given up before it is sent.
  EXPECT_EQ(fake.requestCount(), 2u);
  // The stored state now decides before anything is sent.
  outcome = createUser();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17208);
  EXPECT_EQ(fake.requestCount(), 2u);
}

TEST_F(RecaptchaTest, ALibraryTokenGoesIntoTheBodyAndAFailedOneIsSentAsAPlaceholder) {
  struct Case {
    std::optional<std::string> token;
    std::string sent;
    std::string logged;
  };
  for (const Case& c :
       {Case{"tok-1", "tok-1", "[I-AUT000030] reCAPTCHA token retrieval succeeded."},
        Case{std::nullopt, "NO_RECAPTCHA",
             "[I-AUT000031] reCAPTCHA token retrieval failed. NO_RECAPTCHA sent as the fake "
             "code."}}) {
    SCOPED_TRACE(c.sent);
    platform::LogCapture log;
    // Each case has its own service, folder and client, so request numbers start at 0 and no
    // enforcement state carries over from the case before.
    FakeService service;
    ScratchFolder folder;
    auto library = std::make_shared<ScriptedLibrary>(c.token);
    service::ClientSettings settings;
    settings.recaptcha = library;
    client = testing_support::makeClient(folder.path(), service.hostAndPort(), settings);
    for (auto reply : {missingToken(), config("AUDIT"), session(), account()}) {
      service.enqueue(reply);
    }
    ASSERT_TRUE(createUser().ok());
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    // A failed retrieval does not stop the sign-up: the placeholder takes the token's place. Here
    // clientType comes before returnSecureToken, the reverse of the sign-in body.
    EXPECT_EQ(requests[2].body, R"({"email":"a@x.com","password":"pw","captchaResponse":")" +
                                    c.sent +
                                    R"(","recaptchaVersion":"RECAPTCHA_ENTERPRISE",)"
                                    R"("clientType":"CLIENT_TYPE_IOS","returnSecureToken":true})");
    // The library gets only the last segment of the key: "projects/p/keys/site-key-1" becomes
    // "site-key-1".
    EXPECT_EQ(library->siteKeys, (std::vector<std::string>{"site-key-1"}));
    EXPECT_EQ(library->actions, (std::vector<std::string>{"signUpPassword"}));
    EXPECT_TRUE(log.contains(c.logged));

    // With the state stored, the next sign-in carries a token from the first send on.
    service.enqueue(session());
    service.enqueue(account());
    ASSERT_TRUE(signIn().ok());
    // Requests 0 to 3 belong to the sign-up, so index 4 is the sign-in's first send.
    EXPECT_EQ(service.requests()[4].json()["captchaResponse"], c.sent);
    EXPECT_EQ(library->actions.back(), "signInWithPassword");
    EXPECT_EQ(library->siteKeys.size(), 1u);  // the library's client is kept
  }
}

TEST_F(RecaptchaTest, TheConfigurationIsFetchedPerTenantAndItsKeyIsChecked) {
  start();
  client->setTenantId("tenant-1");
  // This key stops after "keys" and has no fourth segment to use as a site key. The call fails
  // even though the state is OFF, and no retry follows.
  for (auto reply : {missingToken(), config("OFF", "projects/p/keys")}) fake.enqueue(reply);
  const auto outcome = signIn();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17200);
  EXPECT_EQ(outcome.error().message, "Invalid siteKey");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].target.ends_with("&version=RECAPTCHA_ENTERPRISE&tenantId=tenant-1"));
}

TEST_F(RecaptchaTest, AnonymousSignInAndOtherFailuresAreNotRetried) {
  start();
  fake.enqueue(missingToken());
  const auto anonymous = testing_support::awaitSignIn(
      [&](Completion<AuthDataResult> done) { client->signInAnonymously(done); });
  ASSERT_FALSE(anonymous.ok());
  EXPECT_EQ(anonymous.error().code, 17999);
  fake.enqueue(ScriptedReply::serviceError("SOMETHING_ELSE"));
  EXPECT_EQ(signIn().error().code, 17999);
  // One request for each call: neither the anonymous sign-in nor the other error led to a
  // configuration fetch.
  EXPECT_EQ(fake.requestCount(), 2u);
}

}  // namespace
