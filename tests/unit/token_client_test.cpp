// ID tokens through the real client against a recording fake service: the token call on the wire,
// renewed tokens stored with the user and reported once, the failures of the token call, and
// background renewal driven by a hand-fired timer and the application's life cycle.
#include <gtest/gtest.h>

#include "platform/bridge/logger.h"
#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/token_fakes.h"

namespace {

using namespace std::chrono_literals;
using platform::ApplicationNotification;
using service::Json;
using testing_support::FakeService;
using testing_support::makeIdToken;
using testing_support::ManualRenewalTimer;
using testing_support::ScratchFolder;
using testing_support::ScriptedReply;

// The fake service is reached at its own address, so the name of the real host arrives as the
// first part of the path.
const std::string kTokenPath = "/securetoken.googleapis.com/v1/token";

// The client, its storage and its requests are real. Only the service, the clock and the renewal
// timer are replaced, so a test decides each reply and each moment.
class ClientTokenTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Also used in the middle of a test to restart the client. The folder, clock and fake service
  // stay, so the new client knows only what the old one stored.
  void start() {
    service::ClientSettings settings;
    settings.clock = clock.clock();
    // The client calls this with its own work queue, and fired work runs there. Each start
    // replaces the timer, so a test always fires that of the current client.
    settings.renewalTimer = [this](platform::asio::any_io_executor workQueue) {
      timer = std::make_shared<ManualRenewalTimer>(workQueue);
      return timer;
    };
    settings.notifications = &notifications;
    // Destroys the old client before the new one is built. The assignment alone would let both
    // exist for a while on the same folder.
    client.reset();
    client = testing_support::makeClient(dir.path(), fake.hostAndPort(), settings);
    listeners.attach(*client);
  }

  double now() const { return service::secondsSince1970(clock.now()); }

  // Signs "uid-1" in with a token that lives an hour and the refresh token "refresh-1".
  void signIn() {
    // The expiry written into the token and the expiresIn of the reply agree on one hour.
    signInToken = makeIdToken(now() + 3600, "uid-1");
    // Signing in takes two replies in this order: the tokens first, then the account they belong
    // to.
    fake.enqueue(ScriptedReply::json(
        {{"idToken", signInToken}, {"refreshToken", "refresh-1"}, {"expiresIn", "3600"}}));
    fake.enqueue(ScriptedReply::json({{"users", {{{"localId", "uid-1"}}}}}));
    ASSERT_TRUE(
        testing_support::awaitSignIn([&](auto done) { client->signInAnonymously(done); }).ok());
    // Listener calls arrive over the main queue. They are let through and then forgotten, so that
    // tests see only what happens after the sign-in.
    platform::drainMainQueue();
    listeners.states.clear();
    listeners.tokens.clear();
  }

  // Without a refresh token the key is left out of the reply altogether, not sent as null.
  static ScriptedReply tokenReply(const std::string& accessToken,
                                  std::optional<std::string> refreshToken = std::nullopt) {
    Json body = {{"access_token", accessToken}, {"expires_in", "3600"}, {"id_token", accessToken}};
    if (refreshToken) body["refresh_token"] = *refreshToken;
    return ScriptedReply::json(body);
  }

  // Waits for the result. Without force the client may answer with the token it has.
  service::Outcome<std::string> idToken(bool force = false) {
    return testing_support::await<std::string>([&](auto done) { client->getIdToken(force, done); });
  }

  // Opens the user store anew on the same folder, so it shows what was written and not what the
  // client remembers. A failed load looks the same as no stored user.
  std::optional<service::StoredUser> stored() {
    return service::UserStore(std::make_shared<platform::Keychain>(dir.path()),
                              testing_support::kTestAppId)
        .load()
        .valueOr(std::nullopt);
  }

  // Counts matching lines, not matches: a line that holds the fragment twice adds one.
  std::size_t logCount(const std::string& fragment) const {
    std::size_t count = 0;
    for (const auto& line : log.lines()) count += line.find(fragment) != std::string::npos;
    return count;
  }

  platform::LogCapture log;
  testing_support::ManualClock clock;
  platform::ApplicationNotificationCenter notifications;
  std::shared_ptr<ManualRenewalTimer> timer;
  ScratchFolder dir;
  FakeService fake;
  // Declared after the clock, notification center, timer, folder and fake service, so it is
  // destroyed before them.
  std::unique_ptr<service::Auth> client;
  testing_support::ListenerLog listeners;
  std::string signInToken;
};

TEST_F(ClientTokenTest, ARenewedTokenIsSentForStoredAndReportedOnce) {
  signIn();
  const auto signInRequests = fake.requestCount();
  ASSERT_EQ(*idToken(), signInToken);  // valid: nothing sent
  EXPECT_EQ(fake.requestCount(), signInRequests);

  // The token lives 3600 seconds, so exactly 300 are left. The limit itself already counts as due.
  clock.advance(3300s);  // five minutes left: renewed
  const std::string renewed = makeIdToken(now() + 3600, "uid-1");
  fake.enqueue(tokenReply(renewed, "refresh-2"));
  ASSERT_EQ(*idToken(), renewed);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), signInRequests + 1);
  const auto& call = requests.back();
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.path(), kTokenPath);
  EXPECT_EQ(call.target, kTokenPath + "?key=" + testing_support::kTestApiKey);
  // The call is made with the old refresh token; refresh-2 comes only with its reply.
  EXPECT_EQ(call.body, R"({"grantType":"refresh_token","refreshToken":"refresh-1"})");
  platform::drainMainQueue();
  EXPECT_EQ(listeners.tokens, std::vector<std::string>{"uid-1"});
  // A renewal changes the token but not who is signed in, so only the token listeners hear of it.
  EXPECT_TRUE(listeners.states.empty());

  const auto kept = stored();
  ASSERT_TRUE(kept.has_value());
  // All three parts are replaced, with the expiry counted from the moment of the renewal.
  EXPECT_EQ(kept->tokens, (service::StoredTokens{renewed, clock.now() + 3600s, "refresh-2"}));

  // A restarted client uses the stored renewal as it is.
  start();
  ASSERT_EQ(*idToken(), renewed);
  // The count has not moved, so the restarted client took the token from storage without asking
  // the service.
  EXPECT_EQ(fake.requestCount(), signInRequests + 1);
}

TEST_F(ClientTokenTest, AShortLivedRenewalIsRenewedOnceMoreWithTheSameRefreshToken) {
  signIn();
  // With 200 seconds left this token is already inside the five minute margin when it arrives, so
  // the client asks once more.
  const std::string shortLived = makeIdToken(now() + 200, "uid-1");
  const std::string fresh = makeIdToken(now() + 3600, "uid-1");
  // Offers refresh-2 on purpose: the second call must still send refresh-1, the token the renewal
  // started with.
  fake.enqueue(tokenReply(shortLived, "refresh-2"));
  fake.enqueue(tokenReply(fresh));
  ASSERT_EQ(*idToken(/*force=*/true), fresh);
  const auto requests = fake.requests();
  // Keeps the index requests.size() - 2 from wrapping round, as the size is unsigned.
  ASSERT_GE(requests.size(), 2u);
  for (const auto& call : {requests[requests.size() - 2], requests.back()}) {
    EXPECT_EQ(call.body, R"({"grantType":"refresh_token","refreshToken":"refresh-1"})");
  }
  EXPECT_EQ(stored()->tokens.accessToken, fresh);
}

TEST_F(ClientTokenTest, FailuresOfTheTokenCall) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    int code;
    bool signsOut;
  };
  // The first three replies say that the account or its token is no longer valid, and the user is
  // signed out. A dropped connection or a reply without a usable token proves nothing about the
  // account, so the user stays. An empty token counts like a missing one.
  const Case cases[] = {
      {"user disabled", ScriptedReply::serviceError("USER_DISABLED"), 17005, true},
      {"token expired", ScriptedReply::serviceError("TOKEN_EXPIRED"), 17021, true},
      {"user not found", ScriptedReply::serviceError("USER_NOT_FOUND"), 17011, true},
      {"connection dropped", ScriptedReply::dropped(), 17020, false},
      {"no access token", ScriptedReply::json({{"expires_in", "3600"}}), 17999, false},
      {"empty access token", ScriptedReply::json({{"access_token", ""}}), 17999, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one client, and some of them sign the user out, so each begins with a
    // sign-in.
    signIn();
    const auto before = stored()->tokens;
    // The sign-out message of an earlier case would otherwise be found again.
    log.clear();
    fake.enqueue(c.reply);
    const auto outcome = idToken(/*force=*/true);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    platform::drainMainQueue();
    EXPECT_EQ(!client->currentUser().has_value(), c.signsOut);
    EXPECT_EQ(log.contains("Invalid user token detected, user is automatically signed out."),
              c.signsOut);
    if (c.signsOut) {
      // One state report, written as "-" because no user is left.
      EXPECT_EQ(listeners.states, std::vector<std::string>{"-"});
      EXPECT_FALSE(stored().has_value());
    } else {
      EXPECT_TRUE(listeners.tokens.empty());
      EXPECT_EQ(stored()->tokens, before);  // stored tokens unchanged
      // The clock has not moved, so the token from the sign-in is still valid and an unforced call
      // goes on returning it.
      EXPECT_EQ(*idToken(), signInToken);
    }
  }
}

TEST_F(ClientTokenTest, TheTokenProviderSwitchesBackgroundRenewalOn) {
  signIn();
  // The outer optional tells whether the callback has run, the inner one whether it brought a
  // token. The two are needed to tell "no token" from "no answer yet".
  std::optional<std::optional<std::string>> provided;
  client->getToken(false,
                   [&](service::Outcome<std::optional<std::string>> token) { provided = *token; });
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return provided.has_value(); }));
  EXPECT_EQ(*provided, signInToken);
  EXPECT_TRUE(log.contains("Token auto-refresh enabled."));
  EXPECT_TRUE(log.contains("Token auto-refresh scheduled in 55:0 for the new token."));
  ASSERT_EQ(timer->delays(), std::vector<std::chrono::seconds>{3300s});

  // The renewal runs on the work queue; its new token gets a schedule of its own.
  clock.advance(3300s);
  const std::string renewed = makeIdToken(now() + 3600, "uid-1");
  fake.enqueue(tokenReply(renewed));
  // Firing only starts the renewal. The wait below ends when the new token has led to a second
  // delay.
  ASSERT_TRUE(timer->fireNext());
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return timer->delays().size() == 2; }));
  EXPECT_EQ(timer->delays().back(), 3300s);
  EXPECT_EQ(fake.requests().back().path(), kTokenPath);
  EXPECT_EQ(stored()->tokens.accessToken, renewed);

  // A failed renewal is retried a minute later.
  fake.enqueue(ScriptedReply::serviceError("INTERNAL_ERROR", 500));
  // A server error does not sign the user out, so the renewal goes into its back-off and the third
  // delay is the first step of 60 seconds.
  ASSERT_TRUE(timer->fireNext());
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return timer->delays().size() == 3; }));
  EXPECT_EQ(timer->delays().back(), 60s);
  EXPECT_TRUE(log.contains(
      "Token auto-refresh re-scheduled in 1:0 because of error on previous refresh attempt."));

  // In the background the retry renews nothing; becoming active schedules anew.
  const auto fetches = logCount("Fetching new token from backend.");
  // The three steps follow each other without a wait, so the test relies on the background mark
  // being handled before the fired retry and the active mark after it.
  notifications.post(ApplicationNotification::kDidEnterBackground);
  ASSERT_TRUE(timer->fireNext());
  notifications.post(ApplicationNotification::kDidBecomeActive);
  // The fourth delay exists only because the retry in the background left nothing pending.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return timer->delays().size() == 4; }));
  EXPECT_EQ(logCount("Fetching new token from backend."), fetches);
  EXPECT_EQ(client->currentUser()->uid, "uid-1");

  // Signed out, a pending renewal finds no token and does nothing.
  ASSERT_TRUE(client->signOut().ok());
  // Fires the schedule made on becoming active, which was still waiting when the user signed out.
  ASSERT_TRUE(timer->fireNext());
  std::optional<std::optional<std::string>> none;
  client->getToken(false,
                   [&](service::Outcome<std::optional<std::string>> token) { none = *token; });
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return none.has_value(); }));
  // Having no user is a successful answer without a token, not an error.
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(timer->pendingCount(), 0u);
  // Neither the fired renewal nor the request for a token went to the service after the sign-out.
  EXPECT_EQ(logCount("Fetching new token from backend."), fetches);
}

}  // namespace
