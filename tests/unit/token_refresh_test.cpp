// Getting the current ID token: the validity check, renewal through the token call, the merging of
// concurrent renewals, the extra renewal of a short-lived token, what a reply changes, reporting
// of changes, and the invalid-token rule.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "platform/bridge/logger.h"
#include "service/token/token_service.h"
#include "tests/support/token_fakes.h"

namespace {

using namespace std::chrono_literals;
using platform::asio::io_context;
using service::Error;
using service::FetchedToken;
using service::Outcome;
using service::StoredTokens;
using service::TokenReply;
using service::TokenService;
using testing_support::makeIdToken;

// The token call as a script: each call takes the next reply; with `hold`, calls wait until the
// test releases them.
class ScriptedTokenCall {
 public:
  // Replies are used first in, first out, so a test must queue them in the order in which it
  // expects the calls to be answered.
  void reply(Outcome<TokenReply> reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  // Passing nullopt for expiresIn scripts a reply without a lifetime, and leaving out refreshToken
  // one that brings no new refresh token.
  void replyWith(std::string accessToken, std::optional<std::string> expiresIn = "3600",
                 std::optional<std::string> refreshToken = std::nullopt) {
    reply(Outcome<TokenReply>::success(
        {std::move(accessToken), std::move(expiresIn), std::nullopt, std::move(refreshToken)}));
  }
  void fail(int code, std::string message) {
    reply(Outcome<TokenReply>::failure(Error::client(code, std::move(message))));
  }
  // Must be set before the request whose call is to wait. A held call takes its reply only on
  // release, so replies may be queued after the call was made.
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Forgets the calls made so far.
  void clearRecord() {
    // Only the record is cleared; queued replies and held calls stay as they are.
    std::lock_guard lock(mutex_);
    refreshTokens_.clear();
  }

  // Answers every held call, in order.
  void release() {
    std::vector<service::Completion<TokenReply>> held;
    {
      // The held completions are moved out under the lock and run after it is dropped. A
      // completion may start another token call, which locks the same non-recursive mutex and
      // would deadlock. As holding_ is already false by then, such a call is answered at once.
      std::lock_guard lock(mutex_);
      held.swap(held_);
      holding_ = false;
    }
    for (auto& completion : held) completion(next());
  }

  // The returned function keeps a plain pointer to this object, so the script must outlive the
  // services that use it. Unless held, a call is answered before it returns, on the thread that
  // made it.
  service::TokenCall function() {
    return [this](const std::optional<std::string>& refreshToken,
                  service::Completion<TokenReply> done) {
      {
        // The inner scope ends the lock before next() takes the same mutex.
        std::lock_guard lock(mutex_);
        // Recorded before the hold check, so count() includes calls that are still waiting.
        refreshTokens_.push_back(refreshToken);
        if (holding_) {
          held_.push_back(std::move(done));
          return;
        }
      }
      done(next());
    };
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return refreshTokens_.size();
  }
  std::vector<std::optional<std::string>> refreshTokens() const {
    std::lock_guard lock(mutex_);
    return refreshTokens_;
  }

 private:
  Outcome<TokenReply> next() {
    std::lock_guard lock(mutex_);
    // A call beyond the script gets an error instead of blocking, so an unexpected extra renewal
    // shows up as 17999.
    if (replies_.empty()) return Outcome<TokenReply>::failure(Error::client(17999, "unscripted"));
    auto reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

  mutable std::mutex mutex_;
  std::deque<Outcome<TokenReply>> replies_;
  std::vector<service::Completion<TokenReply>> held_;
  std::vector<std::optional<std::string>> refreshTokens_;
  bool holding_ = false;
};

// A token service on a work queue that the test runs on its own thread.
class TokenRefreshTest : public ::testing::Test {
 protected:
  // The hooks refer to the fixture, so changes to the clock, the script or storeFailure after this
  // call still reach the service. An empty storeFailure makes the change report a success.
  std::shared_ptr<TokenService> makeService(StoredTokens tokens) {
    TokenService::Hooks hooks;
    hooks.call = call.function();
    hooks.clock = clock.clock();
    hooks.tokensChanged = [this](TokenService&) {
      ++changesReported;
      return service::Outcome<void>::of(storeFailure);
    };
    hooks.signOutIfCurrent = [this](const std::string& uid) { signedOut.push_back(uid); };
    return TokenService::create("user-1", std::move(tokens), queue.get_executor(),
                                std::move(hooks));
  }

  void drain() {
    // Once run() has used up its work the io_context counts as stopped, and a further run() would
    // return at once without restart().
    queue.restart();
    queue.run();
  }

  // Turns the asynchronous call into a plain one: the queue runs until it is idle, by which time
  // the callback must have filled the local result. It does not fit a held token call, which would
  // leave the result empty and give the code 0 failure.
  Outcome<FetchedToken> fetch(TokenService& service, bool force = false) {
    std::optional<Outcome<FetchedToken>> result;
    service.fetchAccessToken(force, [&](Outcome<FetchedToken> outcome) { result = outcome; });
    drain();
    EXPECT_TRUE(result.has_value());
    return result.value_or(Outcome<FetchedToken>::failure(Error::client(0, "no answer")));
  }

  double nowSeconds() const { return service::secondsSince1970(clock.now()); }
  // The token's own expiry and the stored estimate name the same moment. Zero or a negative value
  // gives a token that is already due.
  StoredTokens expiringIn(std::chrono::seconds left) const {
    return {makeIdToken(nowSeconds() + left.count()), clock.now() + left, "refresh-1"};
  }

  io_context queue;
  testing_support::ManualClock clock;
  ScriptedTokenCall call;
  int changesReported = 0;
  std::optional<Error> storeFailure;
  std::vector<std::string> signedOut;
};

TEST_F(TokenRefreshTest, UsesTheStoredTokenUntilFiveMinutesBeforeItsExpiry) {
  // 301 seconds is one second more than the 300-second margin, so the first fetch must be served
  // from the stored tokens without a call.
  auto service = makeService(expiringIn(301s));
  const std::string stored = service->state().accessToken();
  auto kept = fetch(*service);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->token, stored);
  EXPECT_FALSE(kept->tokensChanged);
  EXPECT_EQ(call.count(), 0u);

  clock.advance(1s);  // now 300 seconds before the estimate
  const std::string renewed = makeIdToken(nowSeconds() + 3600);
  call.replyWith(renewed);
  platform::LogCapture log;
  auto fetched = fetch(*service);
  ASSERT_TRUE(fetched.ok());
  EXPECT_EQ(fetched->token, renewed);
  EXPECT_TRUE(fetched->tokensChanged);
  EXPECT_EQ(call.refreshTokens(), (std::vector<std::optional<std::string>>{"refresh-1"}));
  EXPECT_EQ(service->state().accessToken(), renewed);
  // The new estimate is the reply's "3600" counted from the manual clock, which stands still
  // during the fetch and so allows an exact comparison.
  EXPECT_EQ(service->state().accessTokenExpiry(), clock.now() + 3600s);
  EXPECT_EQ(changesReported, 1);
  EXPECT_TRUE(log.contains("Does not have valid access token."));
  EXPECT_TRUE(log.contains("Fetching new token from backend."));
  EXPECT_TRUE(log.contains("Updated access token. Estimated expiration date: "));
  // The log may tell of the renewal but must not contain the token itself.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(renewed), std::string::npos) << line;
}

TEST_F(TokenRefreshTest, ForcingRenewsAValidTokenAndAMissingEstimateRenewsAlways) {
  auto service = makeService(expiringIn(3600s));
  call.replyWith(makeIdToken(nowSeconds() + 3500), std::nullopt);  // no lifetime
  ASSERT_TRUE(fetch(*service, /*force=*/true).ok());
  // A reply without a lifetime clears the estimate: neither the old value nor the new token's own
  // expiry takes its place.
  EXPECT_EQ(service->state().accessTokenExpiry(), std::nullopt);
  // A different expiry gives a different token text, so the comparison below tells the second
  // renewal from the first.
  const std::string second = makeIdToken(nowSeconds() + 3599);
  call.replyWith(second);
  auto fetched = fetch(*service);  // no estimate: renewed although the token is fresh
  ASSERT_TRUE(fetched.ok());
  EXPECT_EQ(fetched->token, second);
  EXPECT_EQ(call.count(), 2u);
}

TEST_F(TokenRefreshTest, TwoRequestsAfterExpiryShareOneTokenCall) {
  auto service = makeService(expiringIn(-10s));
  const std::string renewed = makeIdToken(nowSeconds() + 3600);
  call.replyWith(renewed);
  // Holding the call keeps the first refresh in flight while the second request comes in; answered
  // at once, it could be over before then.
  call.hold();
  std::vector<Outcome<FetchedToken>> results;
  for (int i = 0; i < 2; ++i) {
    service->fetchAccessToken(false, [&](Outcome<FetchedToken> o) { results.push_back(o); });
  }
  // Brings both requests as far as the held call. A second drain after release() then delivers the
  // answers.
  drain();
  EXPECT_EQ(call.count(), 1u);
  EXPECT_TRUE(results.empty());
  call.release();
  drain();
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->token, renewed);
  }
  EXPECT_EQ(changesReported, 1);  // stored and reported once, not once per caller
}

TEST_F(TokenRefreshTest, WaitersShareTheErrorAndTheNextRequestStartsAfresh) {
  auto service = makeService(expiringIn(0s));
  // Only one failure is scripted. If each of the three waiters made its own call, the later ones
  // would get 17999 instead of 17020.
  call.fail(17020, "Network error");
  call.hold();
  std::vector<Outcome<FetchedToken>> results;
  for (int i = 0; i < 3; ++i) {
    service->fetchAccessToken(false, [&](Outcome<FetchedToken> o) { results.push_back(o); });
  }
  drain();
  call.release();
  drain();
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 17020);
  }
  EXPECT_EQ(call.count(), 1u);
  call.replyWith(makeIdToken(nowSeconds() + 3600));
  EXPECT_TRUE(fetch(*service).ok());  // the failed refresh was forgotten
  EXPECT_EQ(call.count(), 2u);
}

TEST_F(TokenRefreshTest, RefreshesAreKeyedByTheTokenTheyReplace) {
  auto service = makeService(expiringIn(0s));
  call.hold();
  int answered = 0;
  service->fetchAccessToken(false, [&](Outcome<FetchedToken>) { ++answered; });
  // Must run before the tokens are replaced, so that the first call has already gone out with
  // "refresh-1".
  drain();
  // The account was updated meanwhile with fresh tokens that are due as well: a second refresh.
  service->state().replace({makeIdToken(nowSeconds() + 10), clock.now(), "refresh-2"});
  service->fetchAccessToken(false, [&](Outcome<FetchedToken>) { ++answered; });
  drain();
  // Joining the first refresh would hand the second caller a renewal of tokens the account no
  // longer holds, so a request that finds other tokens starts its own call.
  EXPECT_EQ(call.refreshTokens(),
            (std::vector<std::optional<std::string>>{"refresh-1", "refresh-2"}));
  // release() answers in the order of the calls, so this reply goes to "refresh-1" and the next to
  // "refresh-2".
  call.replyWith(makeIdToken(nowSeconds() + 3600));
  call.replyWith(makeIdToken(nowSeconds() + 3601));
  call.release();
  drain();
  EXPECT_EQ(answered, 2);
}

TEST_F(TokenRefreshTest, AThousandConcurrentRequestsFromManyThreadsCauseOneTokenCall) {
  // The work queue runs on a thread of its own, as in the client.
  auto guard = platform::asio::make_work_guard(queue);
  std::thread workQueue([this] { queue.run(); });
  // 100 seconds left is inside the margin, so each request needs a renewal.
  auto service = makeService(expiringIn(100s));
  const std::string renewed = makeIdToken(nowSeconds() + 3600);
  call.replyWith(renewed);
  call.hold();

  // 8 threads with 125 requests each make the 1000 answers awaited below.
  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;
  std::mutex mutex;
  std::condition_variable answeredAll;
  std::vector<std::string> tokens;
  int failures = 0;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // The callback runs on another thread than the test and refers to its locals, so the mutex
        // guards the results and the test must not end before the answers are in.
        service->fetchAccessToken(false, [&](Outcome<FetchedToken> outcome) {
          std::lock_guard lock(mutex);
          if (outcome) {
            tokens.push_back(outcome->token);
          } else {
            ++failures;
          }
          answeredAll.notify_all();
        });
      }
    });
  }
  for (auto& caller : callers) caller.join();
  // Once this marker has run, every request above has reached the work queue.
  std::promise<void> marker;
  // The queue has a single thread and runs posted work in order, and the callers have been joined,
  // so the marker comes after their requests. Checking the count earlier could miss a second call
  // still to come.
  platform::asio::post(queue, [&] { marker.set_value(); });
  marker.get_future().wait();
  EXPECT_EQ(call.count(), 1u);
  call.release();
  {
    std::unique_lock lock(mutex);
    // The limit turns a lost answer into a failed expectation instead of a hang.
    answeredAll.wait_for(lock, 30s, [&] { return tokens.size() + failures == 1000; });
  }
  // Dropping the guard lets run() return once its work is done. Joining before the checks means
  // that nothing still changes the counters while they are read.
  guard.reset();
  workQueue.join();
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(tokens.size(), 1000u);
  for (const auto& token : tokens) ASSERT_EQ(token, renewed);
  EXPECT_EQ(call.count(), 1u);
  EXPECT_EQ(changesReported, 1);
}

// A new token with 300 seconds left is not above the margin and would be due again on the next
// request, so the service asks once more. The second reply is final: even with 120 seconds it is
// stored, which limits a request to two calls.
TEST_F(TokenRefreshTest, AShortLivedNewTokenIsRenewedOnceMore) {
  struct Case {
    const char* what;
    std::chrono::seconds secondLifetime;
  };
  for (const Case& c : {Case{"then a fresh one", 3600s}, Case{"then short-lived again", 120s}}) {
    SCOPED_TRACE(c.what);
    // The script and the counter belong to the fixture and outlast a case, so both are reset here.
    // The service is made anew.
    call.clearRecord();
    changesReported = 0;
    auto service = makeService(expiringIn(0s));
    call.replyWith(makeIdToken(nowSeconds() + 300), "300", "refresh-first");  // 300 s: too short
    const std::string second = makeIdToken(nowSeconds() + c.secondLifetime.count());
    call.replyWith(second, std::to_string(c.secondLifetime.count()));
    auto fetched = fetch(*service);
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->token, second);  // stored, even when short-lived again
    EXPECT_EQ(service->state().accessToken(), second);
    EXPECT_EQ(service->state().accessTokenExpiry(), clock.now() + c.secondLifetime);
    // The second call still sent the stored refresh token; nothing of the first reply was kept.
    EXPECT_EQ(call.refreshTokens(),
              (std::vector<std::optional<std::string>>{"refresh-1", "refresh-1"}));
    // "refresh-first" came with the discarded first reply, and the second reply brought none, so
    // the original stays.
    EXPECT_EQ(service->state().refreshToken(), "refresh-1");
    EXPECT_EQ(changesReported, 1);
  }
}

// The extra renewal depends on decoding the new token. A failure to decode is no failure of the
// fetch: the token is stored as it came. One reply is scripted, so a second call would be answered
// with 17999.
TEST_F(TokenRefreshTest, ANewTokenThatCannotBeDecodedIsStoredWithoutTheExtraRenewal) {
  auto service = makeService(expiringIn(0s));
  call.replyWith("opaque-token", "3600");
  auto fetched = fetch(*service);
  ASSERT_TRUE(fetched.ok());
  EXPECT_EQ(fetched->token, "opaque-token");
  EXPECT_EQ(call.count(), 1u);
}

TEST_F(TokenRefreshTest, WhatAReplyChanges) {
  struct Case {
    const char* what;
    bool sameAccessToken;
    std::optional<std::string> refreshToken;
    bool changed;
    std::string storedRefreshToken;
  };
  const Case cases[] = {
      {"equal access token, no refresh token", true, std::nullopt, false, "refresh-1"},
      {"equal access token, equal refresh token", true, "refresh-1", false, "refresh-1"},
      {"equal access token, new refresh token", true, "refresh-2", true, "refresh-2"},
      {"new access token, no refresh token", false, std::nullopt, true, "refresh-1"},
      {"new access token, new refresh token", false, "refresh-2", true, "refresh-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    changesReported = 0;
    // 200 seconds left is below the margin, so the fetch renews without being forced.
    const StoredTokens before = expiringIn(200s);
    auto service = makeService(before);
    const std::string fresh = makeIdToken(nowSeconds() + 3600);
    call.replyWith(c.sameAccessToken ? before.accessToken : fresh, "3600", c.refreshToken);
    auto fetched = fetch(*service);
    ASSERT_TRUE(fetched.ok());
    // A change means that at least one of the two stored tokens differs from before. An equal
    // refresh token, or none in the reply, does not count, and without a change nothing is
    // reported.
    EXPECT_EQ(fetched->tokensChanged, c.changed);
    EXPECT_EQ(changesReported, c.changed ? 1 : 0);
    EXPECT_EQ(service->state().refreshToken(), c.storedRefreshToken);
    if (c.sameAccessToken) {
      EXPECT_EQ(service->state().accessToken(), before.accessToken);
      // The reply says "3600", yet an equal access token keeps its old estimate of 200 seconds and
      // so remains due for renewal.
      EXPECT_EQ(service->state().accessTokenExpiry(), before.expiry);  // left as it was
    } else {
      EXPECT_EQ(service->state().accessTokenExpiry(), clock.now() + 3600s);
    }
  }
}

TEST_F(TokenRefreshTest, SessionEndingErrorsSignTheUserOutOthersDoNot) {
  struct Case {
    int code;
    bool signsOut;
  };
  // The four codes marked true end the session. The others, such as the 17020 used for a network
  // error above, must leave the user signed in, since a later attempt can succeed.
  const Case cases[] = {{17005, true}, {17011, true},  {17017, true},
                        {17021, true}, {17020, false}, {17999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    signedOut.clear();
    const StoredTokens before = expiringIn(0s);
    auto service = makeService(before);
    call.fail(c.code, "failure");
    platform::LogCapture log;
    auto fetched = fetch(*service);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().code, c.code);
    // The hook must get the uid given to create(), and exactly once.
    EXPECT_EQ(signedOut,
              c.signsOut ? std::vector<std::string>{"user-1"} : std::vector<std::string>{});
    EXPECT_EQ(log.contains("Invalid user token detected, user is automatically signed out."),
              c.signsOut);
    // The service itself does not clear its tokens, even when the error ends the session; signing
    // out is left to the hook.
    EXPECT_EQ(service->state().snapshot(), before);  // stored tokens unchanged
    EXPECT_EQ(changesReported, 0);
  }
}

TEST_F(TokenRefreshTest, AFailedStoreIsTheOutcomeButTheNewTokensStayInMemory) {
  auto service = makeService(expiringIn(0s));
  // Set after the service was made, which works because the hook reads the member at the time of
  // the report.
  storeFailure = Error::client(17995, "An error occurred when accessing the keychain.");
  const std::string renewed = makeIdToken(nowSeconds() + 3600);
  call.replyWith(renewed);
  auto fetched = fetch(*service);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().code, 17995);
  // The new tokens go into the state before the change is reported, and a failed report does not
  // roll them back. The caller sees 17995 although later requests can use the renewed token.
  EXPECT_EQ(service->state().accessToken(), renewed);
  EXPECT_TRUE(signedOut.empty());
}

TEST_F(TokenRefreshTest, TokenResultDecodesTheCurrentToken) {
  const double exp = nowSeconds() + 3600;
  // An hour is left, so the stored token is decoded directly; no reply is scripted.
  auto service = makeService({makeIdToken(exp, "user-1", "custom"), clock.now() + 3600s, "r"});
  std::optional<Outcome<service::AuthTokenResult>> result;
  platform::LogCapture log;
  service->fetchTokenResult(false, [&](auto outcome) { result = outcome; });
  drain();
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ((*result)->expirationDate, exp);
  EXPECT_EQ((*result)->signInProvider, "custom");
  EXPECT_TRUE(log.contains("Decoded ID token. Expiration date: "));

  // Validity goes by the stored estimate alone, so this text is handed over as a current token and
  // fails only when it is decoded.
  auto opaque = makeService({"not-a-jwt", clock.now() + 3600s, "r"});
  // Without the reset, a callback that never ran would leave the first answer in place to be
  // checked again.
  result.reset();
  opaque->fetchTokenResult(false, [&](auto outcome) { result = outcome; });
  drain();
  ASSERT_TRUE(result && !result->ok());
  EXPECT_EQ(result->error().code, 18000);
  EXPECT_EQ(result->error().userInfo["token"], "not-a-jwt");
}

}  // namespace
