// Background renewal of the ID token: its schedule and log lines, the retry back-off, tokens that
// changed meanwhile, and the application's background and active marks.
#include "service/token/token_auto_refresh.h"

#include <gtest/gtest.h>

#include "platform/bridge/logger.h"
#include "tests/support/token_fakes.h"

namespace {

using namespace std::chrono_literals;
using platform::ApplicationNotification;
using service::CurrentUserTokens;
using service::Error;
using service::TokenAutoRefresh;
using testing_support::ManualRenewalTimer;

// Time, timer and work queue are all driven by hand, so nothing happens until a test advances the
// clock, fires the timer or runs the queue.
class TokenAutoRefreshTest : public ::testing::Test {
 protected:
  // The starting token has an hour left. With the five minute margin the first schedule is 3600 -
  // 300 = 3300 seconds.
  TokenAutoRefreshTest() {
    user = CurrentUserTokens{"user-1", "token-1", clock.now() + 3600s};
    TokenAutoRefresh::Host host;
    // Returns the fixture's user as it is at the time of the call, so a test changes what the
    // renewal sees by assigning to user.
    host.currentUser = [this] { return user; };
    // Completes before it returns, with success while nextFailure is empty. It does not replace
    // the token: a test that wants a new one sets it and calls tokensChanged itself.
    host.forceRefresh = [this](service::Completion<void> done) {
      ++refreshes;
      done(service::Outcome<void>::of(nextFailure));
    };
    renewal =
        TokenAutoRefresh::create(queue.get_executor(), clock.clock(), timer, host, notifications);
  }

  // The cast is needed because a duration in fractional seconds does not convert implicitly to the
  // clock's whole ticks.
  service::TimePoint later(double seconds) const {
    return clock.now() + std::chrono::duration_cast<service::TimePoint::duration>(
                             std::chrono::duration<double>(seconds));
  }

  // An empty log gives an empty string, so a check fails with a message instead of reading past an
  // empty vector.
  std::string lastLine() const {
    const auto lines = log.lines();
    return lines.empty() ? std::string() : lines.back();
  }

  platform::LogCapture log;
  platform::asio::io_context queue;
  platform::ApplicationNotificationCenter notifications;
  testing_support::ManualClock clock;
  std::shared_ptr<ManualRenewalTimer> timer = std::make_shared<ManualRenewalTimer>();
  std::optional<CurrentUserTokens> user;
  // Stays in force for all following refreshes until a test changes it.
  std::optional<Error> nextFailure;
  int refreshes = 0;
  // Declared last and so destroyed first, while the queue, timer and notification center it was
  // created with still exist.
  std::shared_ptr<TokenAutoRefresh> renewal;
};

TEST_F(TokenAutoRefreshTest, FirstUseSchedulesFiveMinutesBeforeExpiryRoundedUp) {
  // The token expires in 3599.2 seconds. Less the margin of 300 that leaves 3299.2, rounded up to
  // 3300, which is logged as 55 minutes and 0 seconds without padding.
  user->accessTokenExpiry = later(3299.2 + 300);  // a delay of 3299.2 seconds
  renewal->enable();
  EXPECT_TRUE(log.contains("Token auto-refresh enabled."));
  EXPECT_NE(lastLine().find("Token auto-refresh scheduled in 55:0 for the new token."),
            std::string::npos)
      << lastLine();
  EXPECT_EQ(timer->delays(), std::vector<std::chrono::seconds>{3300s});
  EXPECT_TRUE(renewal->isPending());

  renewal->enable();  // later uses change nothing
  EXPECT_EQ(timer->delays().size(), 1u);
}

TEST_F(TokenAutoRefreshTest, DelayFollowsTheEstimate) {
  struct Case {
    std::optional<double> expiresIn;
    std::chrono::seconds delay;
    const char* written;
  };
  // Worked examples: 301.5 leaves 1.5 and rounds up to 2, 361 leaves 61 or "1:1", and 4000.001
  // leaves 3700.001, which becomes 3701 or "61:41". At 300 or less, past the expiry or with no
  // expiry known, the delay is 0 and not negative.
  const Case cases[] = {
      {3600, 3300s, "55:0"},      {301.5, 2s, "0:2"}, {361, 61s, "1:1"},
      {300, 0s, "0:0"},           {-50, 0s, "0:0"},   {std::nullopt, 0s, "0:0"},
      {4000.001, 3701s, "61:41"},
  };
  for (const auto& c : cases) {
    user->accessTokenExpiry = c.expiresIn ? std::optional(later(*c.expiresIn)) : std::nullopt;
    renewal->tokensChanged();  // before the first use: nothing
    EXPECT_EQ(timer->pendingCount(), 0u);
    // A new object for each case, because only the first enable of an object makes a schedule.
    auto fresh = TokenAutoRefresh::create(queue.get_executor(), clock.clock(), timer,
                                          {[this] { return user; }, nullptr}, notifications);
    fresh->enable();
    ASSERT_FALSE(timer->delays().empty());
    // The timer is shared by the cases and keeps the delays of schedules that have fired, so only
    // the last one belongs to this case.
    EXPECT_EQ(timer->delays().back(), c.delay) << c.written;
    EXPECT_NE(lastLine().find(std::string("scheduled in ") + c.written + " for"), std::string::npos)
        << lastLine();
    // Empties the timer, since the next case starts by expecting nothing pending.
    while (timer->fireNext()) {
    }
  }
}

TEST_F(TokenAutoRefreshTest, NothingIsScheduledWithoutACurrentUser) {
  // Being enabled and having a schedule are separate: without a user the first holds and the
  // second does not.
  user.reset();
  renewal->enable();
  EXPECT_TRUE(renewal->isEnabled());
  EXPECT_EQ(timer->pendingCount(), 0u);
  EXPECT_FALSE(renewal->isPending());
}

TEST_F(TokenAutoRefreshTest, FailedRenewalsBackOffUpTo960Seconds) {
  renewal->enable();
  nextFailure = Error::client(17020, "Network error");
  // The wait starts at 60 seconds and doubles after each failure in a row. The fifth reaches 960,
  // and the sixth stays there.
  const std::vector<std::chrono::seconds> retries = {60s, 120s, 240s, 480s, 960s, 960s};
  const std::vector<std::string> written = {"1:0", "2:0", "4:0", "8:0", "16:0", "16:0"};
  for (std::size_t failure = 0; failure < retries.size(); ++failure) {
    ASSERT_TRUE(timer->fireNext());
    EXPECT_EQ(refreshes, static_cast<int>(failure) + 1);
    // One delay from enable and one for each failure so far, so the first pass finds two.
    ASSERT_EQ(timer->delays().size(), failure + 2);
    EXPECT_EQ(timer->delays().back(), retries[failure]) << "after failure " << failure + 1;
    EXPECT_NE(lastLine().find("Token auto-refresh re-scheduled in " + written[failure] +
                              " because of error on previous refresh attempt."),
              std::string::npos)
        << lastLine();
  }
}

TEST_F(TokenAutoRefreshTest, ASuccessSchedulesOnlyThroughTheTokenChange) {
  renewal->enable();
  ASSERT_TRUE(timer->fireNext());
  EXPECT_EQ(refreshes, 1);
  // A successful refresh makes no schedule by itself. That is left to tokensChanged, so one new
  // token does not get two schedules.
  EXPECT_EQ(timer->pendingCount(), 0u);
  EXPECT_FALSE(renewal->isPending());
  user = CurrentUserTokens{"user-1", "token-2", clock.now() + 3600s};
  renewal->tokensChanged();
  EXPECT_EQ(timer->delays().back(), 3300s);
  EXPECT_TRUE(renewal->isPending());
}

TEST_F(TokenAutoRefreshTest, ARenewalForAReplacedTokenOrASignedOutUserDoesNothing) {
  renewal->enable();
  user->accessToken = "token-2";  // a newer token, with a schedule of its own
  ASSERT_TRUE(timer->fireNext());
  EXPECT_EQ(refreshes, 0);
  // The renewal made for token-1 sees another token and stops without clearing the pending mark.
  EXPECT_TRUE(renewal->isPending());

  // Schedules for token-2 although the mark is still set, which is why the timer has something to
  // fire after the sign-out.
  renewal->tokensChanged();
  user.reset();  // signed out
  ASSERT_TRUE(timer->fireNext());
  EXPECT_EQ(refreshes, 0);
}

TEST_F(TokenAutoRefreshTest, NoRetryOnceAnotherUserIsCurrent) {
  // The renewal fails after another user signed in meanwhile.
  auto switching = TokenAutoRefresh::create(
      queue.get_executor(), clock.clock(), timer,
      {[this] { return user; },
       [this](service::Completion<void> done) {
         // Switches the user before reporting the failure, so the failure belongs to a user who is
         // no longer current.
         user = CurrentUserTokens{"user-2", "token-9", clock.now() + 3600s};
         done(service::Outcome<void>::failure(Error::client(17020, "Network error")));
       }},
      notifications);
  switching->enable();
  ASSERT_TRUE(timer->fireNext());
  EXPECT_EQ(timer->pendingCount(), 0u);
  // The one delay is that of enable. A retry would have added a second.
  EXPECT_EQ(timer->delays().size(), 1u);
}

TEST_F(TokenAutoRefreshTest, BackgroundAndActiveMarksFromTheLifeCycle) {
  renewal->enable();
  notifications.post(ApplicationNotification::kDidEnterBackground);
  queue.run();  // the notification moves onto the work queue
  EXPECT_TRUE(renewal->isInBackground());
  ASSERT_TRUE(timer->fireNext());
  EXPECT_EQ(refreshes, 0);  // nothing is renewed in the background
  // The skipped renewal clears the pending mark, and this lets the return to the active state
  // schedule again.
  EXPECT_FALSE(renewal->isPending());

  notifications.post(ApplicationNotification::kDidBecomeActive);
  // An io_context that has run out of work is stopped, and run would return at once without
  // restart.
  queue.restart();
  queue.run();
  EXPECT_FALSE(renewal->isInBackground());
  EXPECT_EQ(timer->pendingCount(), 1u);  // scheduled again, none was pending
  notifications.post(ApplicationNotification::kDidBecomeActive);
  queue.restart();
  queue.run();
  EXPECT_EQ(timer->pendingCount(), 1u);  // one is pending now
  ASSERT_TRUE(timer->fireNext());
  EXPECT_EQ(refreshes, 1);
}

TEST_F(TokenAutoRefreshTest, LifeCycleIsWatchedOnlyOnceOnAndNoLongerOnceGone) {
  notifications.post(ApplicationNotification::kDidEnterBackground);
  queue.run();
  EXPECT_FALSE(renewal->isInBackground());  // not watching before the first use
  renewal->enable();
  // Gives up the renewal object while the schedule made by enable is still in the timer.
  renewal.reset();
  notifications.post(ApplicationNotification::kDidBecomeActive);
  queue.restart();
  queue.run();
  EXPECT_EQ(timer->pendingCount(), 1u);  // the first schedule only
  EXPECT_TRUE(timer->fireNext());        // and it finds its owner gone
}

TEST(TokenRenewalTimerTest, RunsTheWorkOnTheWorkQueue) {
  platform::asio::io_context queue;
  service::WorkQueueRenewalTimer timer(queue.get_executor());
  bool ran = false;
  // Even a delay of zero must not run the work inside runAfter, so the caller can finish its own
  // step first. The work runs once the queue does.
  timer.runAfter(0s, [&] { ran = true; });
  EXPECT_FALSE(ran);
  queue.run();
  EXPECT_TRUE(ran);
}

}  // namespace
