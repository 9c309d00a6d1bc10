// Phone verification on the wire, against the recording fake service: the forwarding check, test
// mode, the reCAPTCHA enforcement states and the retry rule, app verification with the silent
// push, the hosted reCAPTCHA page, and the "verifyPhoneNumber" bodies.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "platform/bridge/logger.h"
#include "service/errors.h"
#include "service/phone/notification_handling.h"
#include "service/phone/pending_receipts.h"
#include "service/phone/recaptcha_page.h"
#include "tests/support/auth_harness.h"
#include "tests/support/phone_fakes.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::JSObject;
using service::Json;
using service::Outcome;
using testing_support::EndpointReplies;
using testing_support::FakeService;
using testing_support::ManualPhoneTimer;
using testing_support::ScratchFolder;
using testing_support::ScriptedPresenter;
using testing_support::ScriptedReply;

// The manual timer finds a wait by its length, so these constants must equal the lengths the
// client asks for. If a wait changes in the client, waiting() stays at 0 here and the tests fail.
constexpr auto kCheckWindow = 1000ms;
constexpr auto kTokenWait = 5000ms;

// A reCAPTCHA configuration reply for the phone provider in the given enforcement state. The
// default key is a full resource name with an id after "keys/"; a key without that last part is
// refused as an invalid site key.
ScriptedReply phoneConfig(const std::string& state, const std::string& key = "projects/p/keys/k1") {
  return ScriptedReply::json({{"recaptchaKey", key},
                              {"recaptchaEnforcementState",
                               {{{"provider", "PHONE_PROVIDER"}, {"enforcementState", state}}}}});
}
ScriptedReply sessionInfo(const std::string& id = "verification-1") {
  return ScriptedReply::json({{"sessionInfo", id}});
}
// The time-out travels as a text of seconds, so "5" becomes a 5000 ms wait on the manual timer.
ScriptedReply receipt(const std::string& value, const std::string& timeout = "5") {
  return ScriptedReply::json({{"receipt", value}, {"suggestedTimeout", timeout}});
}
// The silent push as the app receives it: the receipt says which waiting verification it belongs
// to, and the secret proves that this device got the push.
Json push(const std::string& receiptValue, const std::string& secret) {
  return {{"com.google.firebase.auth", {{"receipt", receiptValue}, {"secret", secret}}}};
}

class TokenLibrary : public service::RecaptchaLibrary {
 public:
  bool hasActionType() const override { return true; }
  void setUp(const std::string&, service::Completion<void> done) override {
    done(service::Outcome<void>::success());
  }
  void token(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::string("enterprise-token"));
  }
};

// A test calls start, queues replies per endpoint, then either calls verify or splits it into
// begin and finish to act while the verification is waiting. Timers do not run by themselves: a
// wait ends when the test fires it, so no test has to sit out a real time-out.
class PhoneTest : public ::testing::Test {
 protected:
  // A device (not the simulator) with the token 0x0A 0xFF, whose delegate forwards notifications.
  void start(bool testMode = false, std::shared_ptr<service::RecaptchaLibrary> library = nullptr) {
    device.simulator = false;
    device.apnsToken = std::string("\x0A\xFF", 2);
    service::ClientSettings settings;
    settings.recaptcha = std::move(library);
    // The fixture keeps a share of the timer so tests can inspect and fire it. Each start replaces
    // it, so timer refers to the newest client's waits.
    settings.phone.timer = [this](platform::asio::any_io_executor queue) {
      timer = std::make_shared<ManualPhoneTimer>(queue);
      return timer;
    };
    // The member is read at each call. Tests can therefore change the device after start, and have
    // to do so for simulator and apnsToken, because start sets both itself.
    settings.phone.device = [this] { return device; };
    settings.phone.registerForRemoteNotifications = [this](std::function<void(std::string)> got) {
      // Without a token the callback is not called at all, which leaves the client waiting until
      // its time-out is fired.
      if (device.apnsToken) got(*device.apnsToken);
    };
    // The app's own delegate, which hands notifications to the client's notification handling.
    settings.phone.deliverToAppDelegate = [this](const Json& userInfo) {
      // Counted before the forwarding check, so deliveries shows how often the client probed the
      // app, whether or not the delegate passed the notification on.
      ++deliveries;
      if (!delegateForwards) return false;
      AppDelegate delegate;
      delegate.applicationDidReceiveRemoteNotification(application, userInfo, {});
      return delegate.respondsToRemoteNotifications();
    };
    settings.phone.environment = [this](const std::string& name) -> std::optional<std::string> {
      // Answers from the map alone, so the result does not depend on the variables of the process
      // that runs the tests.
      if (environment.contains(name)) return environment.at(name);
      return std::nullopt;
    };
    settings.phone.presentPage = presenter->presentPage();
    client = testing_support::makeClient(dir.path(), fake.hostAndPort(), settings);
    client->setAppVerificationDisabledForTesting(testMode);
  }

  void begin(const std::string& number = "+15550100") {
    // Clears the previous outcome; otherwise finish would return at once with the answer of an
    // earlier verification.
    result.reset();
    client->verifyPhoneNumber(number, [this](Outcome<std::string> outcome) { result = outcome; });
  }
  bool waitFor(const std::function<bool()>& condition) {
    // Answers arrive on the main queue, so it has to be run while waiting. The ten seconds are a
    // limit for a broken test and not an expected delay.
    return platform::runMainQueueUntil(condition, 10s);
  }
  Outcome<std::string> finish() {
    if (!waitFor([this] { return result.has_value(); })) {
      // A verification that does not answer becomes a failure, so the caller's checks fail with a
      // message instead of reading an empty optional.
      return Outcome<std::string>::failure(service::Error::other("no answer"));
    }
    return *result;
  }
  Outcome<std::string> verify(const std::string& number = "+15550100") {
    begin(number);
    return finish();
  }
  // Verifies through "verifyClient" and the push of `receiptValue` with `secret`.
  Outcome<std::string> verifyWithPush(const std::string& receiptValue, const std::string& secret) {
    begin();
    // The push may be sent only once the receipt is registered. Before that it would match no
    // waiting verification, and the test would run into the time-out.
    if (!waitFor([&] { return !client->pendingReceipts().empty(); })) {
      return Outcome<std::string>::failure(service::Error::other("no pending receipt"));
    }
    EXPECT_TRUE(service::canHandleNotification(push(receiptValue, secret)));
    return finish();
  }

  // The order of these members matters. Replies is built from fake, so it comes after it, and the
  // client is declared after the state its callbacks read, such as device, environment and timer,
  // so it is destroyed before them.
  ScratchFolder dir;
  FakeService fake;
  EndpointReplies replies{fake};
  platform::UIApplication application;
  platform::PushDevice device;
  bool delegateForwards = true;
  int deliveries = 0;
  std::map<std::string, std::string> environment{{"XCTestConfigurationFilePath", "/t"}};
  std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
  std::shared_ptr<ManualPhoneTimer> timer;
  std::unique_ptr<service::Auth> client;
  std::optional<Outcome<std::string>> result;
  platform::LogCapture log;
};

TEST_F(PhoneTest, AnEmptyNumberAndAFailedForwardingCheckSendNothing) {
  delegateForwards = false;
  start(true);
  // An empty number is refused before the forwarding check. The single delivery counted at the end
  // belongs to the verification that follows.
  EXPECT_EQ(verify("").error().code, 17041);
  begin();
  // The check has to be waiting before it can be fired. Ending the window without a forwarded
  // notification is what gives 17054.
  ASSERT_TRUE(waitFor([&] { return timer->waiting(kCheckWindow) == 1; }));
  ASSERT_TRUE(timer->fire(kCheckWindow));
  EXPECT_EQ(finish().error().code, 17054);
  EXPECT_TRUE(log.contains("The UIApplicationDelegate must handle remote notification"));
  // Decided once per run: the next verification fails at once, without a second fake.
  EXPECT_EQ(verify().error().code, 17054);
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(PhoneTest, TestModeSendsOnlyTheNumberAndAReplyNeedsSessionInfo) {
  start(true);
  client->setTenantId("tenant-1");
  // The fake hands out replies per endpoint, so the order needs to be right only within one
  // endpoint.
  replies.add("sendVerificationCode", sessionInfo("v-42"));
  EXPECT_EQ(*verify(), "v-42");
  replies.add("sendVerificationCode", ScriptedReply::json(Json::object()));
  const auto missing = verify();
  EXPECT_EQ(missing.error().code, 17046);
  EXPECT_EQ(missing.error().message, "Invalid verification ID");
  // Comparing the dumped text pins the order of the fields as well as their values.
  EXPECT_EQ(replies.bodies("sendVerificationCode").at(0).dump(),
            R"({"phoneNumber":"+15550100","tenantId":"tenant-1","clientType":"CLIENT_TYPE_IOS"})");
  // Test mode skips the reCAPTCHA configuration but not the forwarding check. Two verifications
  // made one delivery, so a passed check is remembered just as a failed one is.
  EXPECT_EQ(replies.count("recaptchaConfig"), 0u);
  EXPECT_EQ(deliveries, 1);
}

TEST_F(PhoneTest, EnforceAndAuditSendTheEnterpriseTokenOrFailWithoutTheLibrary) {
  start(false, std::make_shared<TokenLibrary>());
  // Under ENFORCE the enterprise token is the whole proof. The body below has no receipt or
  // secret, and no "verifyClient" reply is queued.
  replies.add("recaptchaConfig", phoneConfig("ENFORCE"));
  replies.add("sendVerificationCode", sessionInfo());
  EXPECT_EQ(*verify(), "verification-1");
  EXPECT_EQ(replies.bodies("sendVerificationCode").at(0).dump(),
            R"({"phoneNumber":"+15550100","captchaResponse":"enterprise-token",)"
            R"("recaptchaVersion":"RECAPTCHA_ENTERPRISE","clientType":"CLIENT_TYPE_IOS"})");
  // Enforced: a rejected app credential is not retried.
  replies.add("recaptchaConfig", phoneConfig("ENFORCE"));
  replies.add("sendVerificationCode", ScriptedReply::serviceError("INVALID_APP_CREDENTIAL"));
  EXPECT_EQ(verify().error().code, 17999);
  // Two verifications, two sends: one accepted and one rejected. A retry would have made it three.
  EXPECT_EQ(replies.count("sendVerificationCode"), 2u);
  // "recaptchaConfig" is fetched for every verification.
  EXPECT_EQ(replies.count("recaptchaConfig"), 2u);
}

TEST_F(PhoneTest, WithoutTheEnterpriseLibraryEnforcingOrAuditingFailsWith17208) {
  start();
  for (const char* state : {"ENFORCE", "AUDIT"}) {
    replies.add("recaptchaConfig", phoneConfig(state));
    EXPECT_EQ(verify().error().code, 17208) << state;
  }
  // This key ends at "keys", with no id behind it. It is refused even though the state is OFF, so
  // the key is checked before the state decides anything.
  replies.add("recaptchaConfig", phoneConfig("OFF", "projects/p/keys"));
  const auto invalid = verify();
  EXPECT_EQ(invalid.error().code, 17200);
  EXPECT_EQ(invalid.error().message, "Invalid siteKey");
  EXPECT_EQ(replies.count("sendVerificationCode"), 0u);
}

TEST_F(PhoneTest, AuditRetriesARejectedCredentialWithTheFallbackAndANewPush) {
  start(false, std::make_shared<TokenLibrary>());
  // Under AUDIT a rejected enterprise token is not final. The client fetches a receipt, waits for
  // its push and sends the number a second time.
  replies.add("recaptchaConfig", phoneConfig("AUDIT"));
  replies.add("sendVerificationCode", ScriptedReply::serviceError("INVALID_APP_CREDENTIAL"));
  replies.add("verifyClient", receipt("r-1"));
  replies.add("sendVerificationCode", sessionInfo("v-2"));
  EXPECT_EQ(*verifyWithPush("r-1", "s-1"), "v-2");
  const auto sent = replies.bodies("sendVerificationCode");
  ASSERT_EQ(sent.size(), 2u);
  // The retry carries the new receipt and secret and, in place of the enterprise token, the marker
  // "NO_RECAPTCHA". Compare the retry with the state OFF, where the two reCAPTCHA fields are
  // absent.
  EXPECT_EQ(sent[1].dump(),
            R"({"phoneNumber":"+15550100","iosReceipt":"r-1","iosSecret":"s-1",)"
            R"("captchaResponse":"NO_RECAPTCHA","recaptchaVersion":"RECAPTCHA_ENTERPRISE",)"
            R"("clientType":"CLIENT_TYPE_IOS"})");
}

TEST_F(PhoneTest, TheStoredAppCredentialIsReusedUntilTheServiceRejectsIt) {
  start();
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  replies.add("verifyClient", receipt("r-1"));
  replies.add("sendVerificationCode", sessionInfo("v-1"));
  EXPECT_EQ(*verifyWithPush("r-1", "s-1"), "v-1");
  // The two token bytes 0x0A and 0xFF are sent as upper-case hex, with the leading zero kept.
  EXPECT_EQ(replies.bodies("verifyClient").at(0).dump(), R"({"appToken":"0AFF"})");

  // A second verification (and a relaunch) uses the stored credential without "verifyClient".
  client.reset();
  start();
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  replies.add("sendVerificationCode", ScriptedReply::serviceError("INVALID_APP_CREDENTIAL"));
  replies.add("verifyClient", receipt("r-2"));
  replies.add("sendVerificationCode", sessionInfo("v-2"));
  // This verification first sends the stored r-1 without waiting for a push. Its rejection leads
  // to "verifyClient" and the receipt r-2, which is the one the helper then answers.
  EXPECT_EQ(*verifyWithPush("r-2", "s-2"), "v-2");
  const auto sent = replies.bodies("sendVerificationCode");
  // Three sends in all: the first run with r-1, the second run with the stored r-1, and its retry
  // with r-2.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["iosReceipt"], "r-1");
  EXPECT_EQ(sent[1]["iosSecret"], "s-1");
  // The rejected credential was forgotten: a new receipt, without the audit fallback.
  EXPECT_EQ(sent[2].dump(), R"({"phoneNumber":"+15550100","iosReceipt":"r-2","iosSecret":"s-2",)"
                            R"("clientType":"CLIENT_TYPE_IOS"})");
  EXPECT_EQ(replies.count("verifyClient"), 2u);
}

TEST_F(PhoneTest, ADeviceTokenOfTheSandboxSaysSo) {
  start();
  // The development environment adds "isSandbox" to the body. With the fixture's default
  // environment the field is left out, as the other "verifyClient" bodies show.
  device.apsEnvironment = "development";
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  replies.add("verifyClient", receipt("r-1"));
  replies.add("sendVerificationCode", sessionInfo());
  EXPECT_TRUE(verifyWithPush("r-1", "s-1").ok());
  EXPECT_EQ(replies.bodies("verifyClient").at(0).dump(), R"({"appToken":"0AFF","isSandbox":true})");
}

TEST_F(PhoneTest, NoApnsTokenWithinFiveSecondsFailsWith17053) {
  start();
  // Done after start, which sets a token. Registration then stays unanswered and the client is
  // left with its five-second wait.
  device.apnsToken.reset();
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  begin();
  // Waits until the token request is really pending; firing earlier would find no wait to end.
  ASSERT_TRUE(waitFor([&] { return timer->waiting(kTokenWait) == 1; }));
  timer->fire(kTokenWait);
  EXPECT_EQ(finish().error().code, 17053);
  EXPECT_EQ(replies.count("verifyClient"), 0u);
}

TEST_F(PhoneTest, APushCompletesItsReceiptOnceAndALatePushFallsBackToTheRecaptchaPage) {
  start();
  device.simulator = true;  // with XCTestConfigurationFilePath set
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  replies.add("verifyClient", receipt("r-1", "5"));
  replies.add("sendVerificationCode", sessionInfo());
  begin();
  ASSERT_TRUE(waitFor([&] { return !client->pendingReceipts().empty(); }));
  // The value may arrive as a text holding the object.
  const Json asText = {{"com.google.firebase.auth", R"({"receipt":"r-1","secret":"s-1"})"}};
  EXPECT_TRUE(service::canHandleNotification(asText));
  // The answer says whether the notification is of the client's kind, not whether a receipt was
  // still waiting. That is why a repeated push is still claimed, while one without the Firebase
  // key, at the end of this test, is not.
  EXPECT_TRUE(service::canHandleNotification(asText));  // the second push finds nothing
  EXPECT_TRUE(finish().ok());
  EXPECT_TRUE(log.contains("Assuming prod APNs token type on simulator."));
  EXPECT_EQ(replies.bodies("verifyClient").at(0).dump(), R"({"appToken":"0AFF"})");
  EXPECT_TRUE(client->pendingReceipts().empty());
  ASSERT_TRUE(timer->fire(5000ms));  // the time-out finds no waiting verification
  // The condition is never true, so the queue runs for the full 50 ms. That gives a page opened by
  // mistake the time to show up before the next check.
  platform::runMainQueueUntil([] { return false; }, 50ms);
  EXPECT_EQ(presenter->urls().size(), 0u);
  EXPECT_FALSE(service::canHandleNotification({{"aps", Json::object()}}));
}

TEST_F(PhoneTest, APushTooLateLogsTheWarningAndTheRecaptchaPageGivesTheToken) {
  start();
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  replies.add("verifyClient", receipt("r-1", "5"));
  replies.add("sendVerificationCode", sessionInfo());
  begin();
  ASSERT_TRUE(waitFor([&] { return !client->pendingReceipts().empty(); }));
  // The oldest 5-second wait is the token's (already over), the next the receipt's.
  timer->fire(kTokenWait);
  timer->fire(5000ms);
  ASSERT_TRUE(waitFor([&] { return presenter->urls().size() == 1; }));
  EXPECT_TRUE(log.contains(
      "Failed to receive remote notification to verify app identity within 5.0 second(s), "
      "falling back to reCAPTCHA verification."));
  // The receipt was given up when its wait ended. The body checked below carries the page's token
  // and neither r-1 nor "s-late".
  service::canHandleNotification(push("r-1", "s-late"));  // not used
  const std::string url = presenter->urls()[0];
  const auto query = service::hostedQueryOfUrl(url);
  ASSERT_TRUE(query);
  // The event id is read from the page's URL because the callback has to repeat it.
  const std::string eventId = query->at("eventId");
  // The callback scheme is the app id with its colons turned into dashes and "app-" in front:
  // 1:1234567890:ios:abcdef0123 becomes app-1-1234567890-ios-abcdef0123.
  const std::string scheme = "app-1-1234567890-ios-abcdef0123";
  const std::string callback = scheme + "://firebaseauth/link?deep_link_id=" +
                               "https%3A%2F%2Fx%2F%3FauthType%3DverifyApp%26eventId%3D" + eventId +
                               "%26recaptchaToken%3Dcaptcha-1";
  // The scheme and path are right, but the event id belongs to another page, so the presenter must
  // not take this URL as the end of this one.
  EXPECT_FALSE(
      presenter->isCallback(scheme + "://firebaseauth/link?deep_link_id=" +
                            "https%3A%2F%2Fx%2F%3FauthType%3DverifyApp%26eventId%3DOTHER"));
  EXPECT_TRUE(presenter->isCallback(callback));
  presenter->finish(Outcome<std::string>::success(callback));
  EXPECT_TRUE(finish().ok());
  EXPECT_EQ(replies.bodies("sendVerificationCode").at(0).dump(),
            R"({"phoneNumber":"+15550100","recaptchaToken":"captcha-1",)"
            R"("clientType":"CLIENT_TYPE_IOS"})");
  EXPECT_FALSE(client->pendingReceipts().size());
}

TEST_F(PhoneTest, TheSimulatorWithoutATestConfigurationGoesStraightToTheRecaptchaPage) {
  environment.clear();
  start();
  // Set after start, which marks the device as real. With an empty environment the simulator
  // cannot expect a push, so neither "verifyClient" nor a wait for a token comes first.
  device.simulator = true;
  client->setLanguageCode("de");
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  begin();
  ASSERT_TRUE(waitFor([&] { return presenter->urls().size() == 1; }));
  const std::string url = presenter->urls()[0];
  EXPECT_TRUE(url.starts_with("https://" + fake.hostAndPort() +
                              "/__/auth/handler?apiKey=test-api-key&authType=verifyApp"
                              "&ibi=dev.authshell.tests&v=AuthShellAuthClient%2F"))
      << url;
  // The app id is percent-encoded, with %3A for each colon, and the client's language code arrives
  // as "hl".
  EXPECT_NE(url.find("&appId=1%3A1234567890%3Aios%3Aabcdef0123&hl=de"), std::string::npos) << url;
  // Closing the page ends the verification: the cancel error reaches the caller unchanged and no
  // code is requested.
  presenter->finish(Outcome<std::string>::failure(
      service::authError(service::AuthErrorCode::kWebContextCancelled)));
  EXPECT_EQ(finish().error().code, 17058);
  EXPECT_EQ(replies.count("verifyClient"), 0u);
  EXPECT_EQ(replies.count("sendVerificationCode"), 0u);
}

TEST_F(PhoneTest, ARejectedVerifyClientGoesToTheRecaptchaPage) {
  start();
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  replies.add("verifyClient", ScriptedReply::serviceError("INVALID_APP_CREDENTIAL"));
  begin();
  ASSERT_TRUE(waitFor([&] { return presenter->urls().size() == 1; }));
  // This callback has no deep link, hence no token, which gives 17059 rather than a request
  // without proof.
  presenter->finish(Outcome<std::string>::success("app-x://firebaseauth/link"));
  const auto failed = finish();
  EXPECT_EQ(failed.error().code, 17059);
  // A malformed "verifyClient" reply is an internal error.
  replies.add("recaptchaConfig", phoneConfig("OFF"));
  // The reply has a receipt but no suggested time-out. Unlike the rejection above, this does not
  // lead to the page.
  replies.add("verifyClient", ScriptedReply::json({{"receipt", "r"}}));
  EXPECT_EQ(verify().error().code, 17999);
}

TEST_F(PhoneTest, ConfirmingSendsTheOperationAndANumberInUseGivesItsTemporaryProof) {
  start(true);
  const auto credential = service::AuthClient::phoneCredential("v-1", "123456");
  const auto session = ScriptedReply::json(
      {{"idToken", "id-1"}, {"refreshToken", "r-1"}, {"expiresIn", "3600"}, {"localId", "u"}});
  const auto account = ScriptedReply::json({{"users", {{{"localId", "u"}}}}});
  replies.add("verifyPhoneNumber", session);
  replies.add("getAccountInfo", account);
  // Signing in takes two replies: the session from "verifyPhoneNumber" and then the account
  // lookup.
  auto signedIn = testing_support::awaitSignIn(
      [&](auto done) { client->signInWithCredential(credential, done); });
  ASSERT_TRUE(signedIn) << signedIn.error().message;
  EXPECT_EQ(signedIn->additionalUserInfo->providerId, "phone");

  // The service answers with a temporary proof in place of a session when the number belongs to
  // another account. The client turns that into error 17025.
  replies.add("verifyPhoneNumber",
              ScriptedReply::json({{"phoneNumber", "+15550100"}, {"temporaryProof", "proof-1"}}));
  const auto inUse = testing_support::awaitSignIn(
      [&](auto done) { client->link(*client->currentUser(), credential, done); });
  ASSERT_FALSE(inUse.ok());
  EXPECT_EQ(inUse.error().code, 17025);
  // The error carries the number and the proof, from which a new credential is made. The caller
  // can sign in to the other account with it, without asking for another code.
  const auto proof = service::AuthClient::phoneCredentialOf(inUse.error());
  ASSERT_TRUE(proof);
  replies.add("verifyPhoneNumber", session);
  replies.add("getAccountInfo", account);
  ASSERT_TRUE(testing_support::awaitSignIn([&](auto done) {
                client->signInWithCredential(*proof, done);
              }).ok());

  const auto bodies = replies.bodies("verifyPhoneNumber");
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0].dump(),
            R"({"sessionInfo":"v-1","code":"123456","operation":"SIGN_UP_OR_IN"})");
  // Linking differs from signing in by the operation and by the current user's ID token, which
  // tells the service which account to add the number to.
  EXPECT_EQ(bodies[1].dump(),
            R"({"sessionInfo":"v-1","code":"123456","idToken":"id-1","operation":"LINK"})");
  // The proof and its number replace the session info and the code, which do not appear in this
  // body.
  EXPECT_EQ(
      bodies[2].dump(),
      R"({"temporaryProof":"proof-1","phoneNumber":"+15550100","operation":"SIGN_UP_OR_IN"})");
}

// The page's answer is nested: the callback URL holds an encoded link, and the link's query holds
// either the token or an error as JSON. The error is therefore encoded twice.
TEST(RecaptchaCallbackTest, TheCallbackGivesTheTokenOrThePagesError) {
  const std::string base = "app-1://firebaseauth/link?deep_link_id=";
  const auto reasonOf = [](const service::Error& error) {
    return error.userInfo.value(service::kFailureReasonKey, std::string());
  };
  EXPECT_EQ(*service::recaptchaTokenOf(base + "https%3A%2F%2Fh%2F%3FrecaptchaToken%3Dt-1"), "t-1");
  // Decoding the outer value turns %257B into %7B, and decoding the link's query turns that into a
  // brace. The result is {"code":"auth/network-request-failed","message":"offline"}, and its
  // message becomes the error's message.
  const auto network = service::recaptchaTokenOf(
      base +
      "https%3A%2F%2Fh%2F%3FfirebaseError%3D%257B%2522code%2522%253A%2522auth%252F"
      "network-request-failed%2522%252C%2522message%2522%253A%2522offline%2522%257D");
  EXPECT_EQ(network.error().code, 17061);
  EXPECT_EQ(network.error().message, "offline");
  EXPECT_EQ(service::recaptchaTokenOf(base + "https%3A%2F%2Fh%2F%3FfirebaseError%3Dnot-json")
                .error()
                .code,
            17999);
  // Here the JSON is valid but empty, so there is no code to map and the result is 17059. Text
  // that is not JSON, as in the case before, gives the internal error 17999.
  const auto unknown =
      service::recaptchaTokenOf(base + "https%3A%2F%2Fh%2F%3FfirebaseError%3D%257B%257D");
  EXPECT_EQ(unknown.error().code, 17059);
  // The reason quotes the link after one decoding, so the inner error still shows as %7B%7D.
  EXPECT_EQ(
      reasonOf(unknown.error()),
      "An unknown error occurred with the following response: https://h/?firebaseError=%7B%7D");
  // Without a "deep_link_id" there is no link to look into, and the reason quotes the whole
  // callback URL.
  const auto noLink = service::recaptchaTokenOf("app-1://firebaseauth/link?other=1");
  EXPECT_EQ(noLink.error().code, 17059);
  EXPECT_EQ(reasonOf(noLink.error()),
            "Failed to get url Components for url: app-1://firebaseauth/link?other=1");
}

TEST(PendingReceiptsTest, TheThirtyThirdPushesOutTheOldestAndTheListOutlivesTheRun) {
  ScratchFolder dir;
  auto keychain = std::make_shared<platform::Keychain>(dir.path());
  platform::asio::io_context queue;
  ManualPhoneTimer timer(queue.get_executor());
  // The clock stands still, so none of the ten-second receipts can run out during the test, and
  // entries leave the list only by being pushed out or completed.
  const auto now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(500000)); };
  std::vector<std::string> resumed;
  {
    service::PhoneStore store(keychain, "app");
    service::PendingReceipts pending(store, timer, now);
    // The list holds 32 receipts. Adding r-1 to r-33 drops r-1 and leaves r-2 at the front.
    for (int i = 1; i <= 33; ++i) {
      const std::string name = "r-" + std::to_string(i);
      pending.add(name, 10s, [&resumed, name](std::optional<std::string> secret) {
        resumed.push_back(name + "=" + secret.value_or("-"));
      });
    }
    const auto list = pending.receipts();
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list.front(), "r-2");
    EXPECT_EQ(list.back(), "r-33");
    EXPECT_FALSE(pending.complete("r-1", "late"));
    // Completing a receipt runs its callback directly, as the queue is not run in this test. It
    // also takes the entry off the list, so the second attempt finds nothing.
    EXPECT_TRUE(pending.complete("r-5", "s-5"));
    EXPECT_FALSE(pending.complete("r-5", "again"));
    // The single entry also shows that r-1 was dropped without its callback being called, not even
    // with an empty secret.
    EXPECT_EQ(resumed, std::vector<std::string>{"r-5=s-5"});
    // Completion stores the receipt and secret as the app credential, which later verifications
    // can reuse.
    EXPECT_EQ(store.loadAppCredential(), (service::AppCredential{"r-5", "s-5"}));
  }
  service::PhoneStore store(keychain, "app");
  service::PendingReceipts restored(store, timer, now);
  // Of the 32 entries one was completed, so 31 are read back from the keychain by the new list.
  EXPECT_EQ(restored.receipts().size(), 31u);
  // The callbacks of the first list are not part of what is stored, yet a restored receipt can
  // still be completed. The push then yields a usable app credential even though no verification
  // is waiting for it.
  EXPECT_TRUE(restored.complete("r-33", "s-33"));
  EXPECT_EQ(store.loadAppCredential(), (service::AppCredential{"r-33", "s-33"}));
}

TEST(RecaptchaPageTest, TheTimeOutPrintsAsAFloatingPointNumber) {
  // A whole number of seconds keeps its ".0"; the time-out warning in the log contains this text
  // as "5.0 second(s)".
  EXPECT_EQ(service::secondsText(5000ms), "5.0");
  EXPECT_EQ(service::secondsText(2500ms), "2.5");
  // 0x0A checks that the leading zero is kept, and 0xFF that a byte above 0x7F is not widened as a
  // negative char.
  EXPECT_EQ(service::upperHex(std::string("\x0A\xFF", 2)), "0AFF");
}

}  // namespace
