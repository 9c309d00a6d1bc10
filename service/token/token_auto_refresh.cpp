/*
 * Keeps one user's token fresh by chaining timers. Enabling, a token change or a return to the
 * foreground computes a delay and starts a timer; when it fires, runRenewal checks that the token
 * is still current and asks the host for a refresh. A failure schedules a retry, while a success
 * relies on the host calling tokensChanged. Timers are not cancelled, so outdated ones are
 * recognised by their token when they fire. The flags have no lock and must be touched on the work
 * queue only.
 */
#include "service/token/token_auto_refresh.h"

#include <algorithm>
#include <cmath>

#include "service/client_log.h"
#include "service/token/token_state.h"

namespace service {

namespace asio = platform::asio;

namespace {

// Longer delays are cut down to this, far beyond any token's lifetime, so that no timer overflows.
constexpr double kLongestDelaySeconds = 1.0e9;

// The negated test also turns NaN into 0. The cut to the longest delay comes before the cast,
// because converting a double too large for the integer type is undefined. 0.2 becomes 1 second.
std::chrono::seconds roundedUp(double seconds) {
  if (!(seconds > 0)) return std::chrono::seconds(0);
  return std::chrono::seconds(
      static_cast<std::chrono::seconds::rep>(std::ceil(std::min(seconds, kLongestDelaySeconds))));
}

}  // namespace

// Repeated failures wait 60, 120, 240, 480, 960 and then 960 seconds each time. The first failure
// ignores `delay`, which was the wait for the token's expiry and not a retry step.
std::chrono::seconds nextRetryDelay(std::chrono::seconds delay, bool wasRetry) {
  if (!wasRetry) return kFirstRetryDelay;
  return std::min(delay * 2, kLongestRetryDelay);
}

std::string formatRenewalDelay(std::chrono::seconds delay) {
  const auto seconds = delay.count();
  return std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60);
}

std::shared_ptr<TokenAutoRefresh> TokenAutoRefresh::create(
    asio::any_io_executor workQueue, Clock clock, std::shared_ptr<RenewalTimer> timer, Host host,
    platform::ApplicationNotificationCenter& notifications) {
  // std::make_shared cannot reach the private constructor. The object must be owned by a
  // shared_ptr, since the callbacks rely on weak_from_this.
  return std::shared_ptr<TokenAutoRefresh>(new TokenAutoRefresh(
      std::move(workQueue), std::move(clock), std::move(timer), std::move(host), notifications));
}

TokenAutoRefresh::TokenAutoRefresh(asio::any_io_executor workQueue, Clock clock,
                                   std::shared_ptr<RenewalTimer> timer, Host host,
                                   platform::ApplicationNotificationCenter& notifications)
    : workQueue_(std::move(workQueue)),
      clock_(clock ? std::move(clock) : systemClock()),
      timer_(std::move(timer)),
      host_(std::move(host)),
      notifications_(notifications) {}

TokenAutoRefresh::~TokenAutoRefresh() {
  if (observer_) notifications_.removeObserver(*observer_);
}

void TokenAutoRefresh::enable() {
  // A second pass would register another observer and overwrite the handle of the first, which the
  // destructor could then no longer remove.
  if (enabled_) return;
  logClientDebug("I-AUT000105", "Token auto-refresh enabled.");
  enabled_ = true;
  scheduleForCurrentToken();
  // The handler holds only a weak pointer; a strong one would keep the object alive through its
  // own registration. It is locked after the post, on the work queue, so an event that arrives
  // late finds either a live object or none.
  observer_ = notifications_.addObserver(
      [weak = weak_from_this(), workQueue = workQueue_](platform::ApplicationNotification event) {
        asio::post(workQueue, [weak, event] {
          const auto self = weak.lock();
          if (!self) return;
          if (event == platform::ApplicationNotification::kDidEnterBackground) {
            self->applicationDidEnterBackground();
          } else {
            self->applicationDidBecomeActive();
          }
        });
      });
}

void TokenAutoRefresh::tokensChanged() {
  if (enabled_) scheduleForCurrentToken();
}

// A running timer is left alone; runRenewal looks at the flag when it fires.
void TokenAutoRefresh::applicationDidEnterBackground() { inBackground_ = true; }

void TokenAutoRefresh::applicationDidBecomeActive() {
  inBackground_ = false;
  // A timer that fired in the background cleared pending_ without renewing, so this is where the
  // missed renewal is made up for, at once if the margin has already been reached.
  if (!pending_) scheduleForCurrentToken();
}

void TokenAutoRefresh::scheduleForCurrentToken() {
  const auto user = host_.currentUser ? host_.currentUser() : std::nullopt;
  if (!user) return;
  // A token without a known expiry is renewed with no delay. One that expires in 3600 seconds,
  // less the five-minute margin, gives 3300, logged as "55:0".
  double delay = 0;
  if (user->accessTokenExpiry) {
    delay = std::chrono::duration<double>(*user->accessTokenExpiry - clock_()).count() -
            static_cast<double>(kTokenExpiryMargin.count());
  }
  schedule(roundedUp(delay), /*retry=*/false);
}

void TokenAutoRefresh::schedule(std::chrono::seconds delay, bool retry) {
  const auto user = host_.currentUser ? host_.currentUser() : std::nullopt;
  if (!user || !timer_) return;
  if (retry) {
    logClientDebug("I-AUT000106", "Token auto-refresh re-scheduled in " +
                                      formatRenewalDelay(delay) +
                                      " because of error on previous refresh attempt.");
  } else {
    logClientDebug("I-AUT000107", "Token auto-refresh scheduled in " + formatRenewalDelay(delay) +
                                      " for the new token.");
  }
  pending_ = true;
  // The token is copied now, so that runRenewal can compare it with the one current when the timer
  // fires.
  timer_->runAfter(delay, [weak = weak_from_this(), token = user->accessToken, delay, retry] {
    if (const auto self = weak.lock()) self->runRenewal(token, delay, retry);
  });
}

void TokenAutoRefresh::runRenewal(const std::string& scheduledForToken, std::chrono::seconds delay,
                                  bool retry) {
  const auto user = host_.currentUser ? host_.currentUser() : std::nullopt;
  // A newer token has its own schedule; without a user there is nothing to renew.
  if (!user || user->accessToken != scheduledForToken) return;
  pending_ = false;
  if (inBackground_ || !host_.forceRefresh) return;
  host_.forceRefresh(
      [weak = weak_from_this(), uid = user->uid, delay, retry](Outcome<void> renewed) {
        const auto self = weak.lock();
        if (!self || renewed) return;  // a success schedules through the token change it causes
        const auto current = self->host_.currentUser ? self->host_.currentUser() : std::nullopt;
        // The user is compared by uid, so a retry is not carried over to somebody who signed in
        // meanwhile. schedule then picks up whatever token that user holds now.
        if (!current || current->uid != uid) return;
        self->schedule(nextRetryDelay(delay, retry), /*retry=*/true);
      });
}

}  // namespace service
