// Background renewal of the current user's ID token, switched on by the first use of the token
// provider. Each new token is renewed five minutes before its estimated expiry; a failed renewal
// is retried after 60 seconds, then after twice the previous delay, at most 960 seconds, while the
// same user stays current. Nothing is renewed while the application is in the background; when it
// becomes active again a renewal is scheduled unless one is pending. A renewal scheduled for a
// token that is no longer the current user's (a newer token, a sign-out) does nothing.
//
// Used on the client's work queue only; life-cycle notifications are moved onto it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/asio.h"
#include "platform/lifecycle/application_notifications.h"
#include "service/token/renewal_timer.h"
#include "service/token/token_clock.h"
#include "service/types.h"

namespace service {

inline constexpr std::chrono::seconds kFirstRetryDelay{60};
inline constexpr std::chrono::seconds kLongestRetryDelay{960};

// The current user as renewal sees it.
struct CurrentUserTokens {
  std::string uid;
  std::string accessToken;
  std::optional<TimePoint> accessTokenExpiry;
};

// The retry delay after a failed renewal that had been scheduled `delay` ahead (`wasRetry` when
// it was itself a retry).
std::chrono::seconds nextRetryDelay(std::chrono::seconds delay, bool wasRetry);

// "55:0": whole minutes and remaining seconds, without padding.
std::string formatRenewalDelay(std::chrono::seconds delay);

class TokenAutoRefresh : public std::enable_shared_from_this<TokenAutoRefresh> {
 public:
  struct Host {
    // The current user's identifier and tokens; nothing when no user is signed in.
    std::function<std::optional<CurrentUserTokens>()> currentUser;
    // Renews the current user's ID token (force flag true); `done` runs on the work queue with the
    // failure, if any.
    std::function<void(Completion<void> done)> forceRefresh;
  };

  static std::shared_ptr<TokenAutoRefresh> create(
      platform::asio::any_io_executor workQueue, Clock clock, std::shared_ptr<RenewalTimer> timer,
      Host host,
      platform::ApplicationNotificationCenter& notifications =
          platform::ApplicationNotificationCenter::shared());
  ~TokenAutoRefresh();
  TokenAutoRefresh(const TokenAutoRefresh&) = delete;
  TokenAutoRefresh& operator=(const TokenAutoRefresh&) = delete;

  // The token provider was used: the first time, switches renewal on, schedules a renewal and
  // starts watching the application's life cycle. Later calls do nothing.
  void enable();
  // The current user's tokens changed (or another user became current): schedules a renewal for
  // the new token when renewal is on.
  void tokensChanged();

  void applicationDidEnterBackground();
  void applicationDidBecomeActive();

  bool isEnabled() const { return enabled_; }
  bool isPending() const { return pending_; }
  bool isInBackground() const { return inBackground_; }

 private:
  TokenAutoRefresh(platform::asio::any_io_executor workQueue, Clock clock,
                   std::shared_ptr<RenewalTimer> timer, Host host,
                   platform::ApplicationNotificationCenter& notifications);

  void scheduleForCurrentToken();
  void schedule(std::chrono::seconds delay, bool retry);
  void runRenewal(const std::string& scheduledForToken, std::chrono::seconds delay, bool retry);

  platform::asio::any_io_executor workQueue_;
  Clock clock_;
  std::shared_ptr<RenewalTimer> timer_;
  Host host_;
  platform::ApplicationNotificationCenter& notifications_;
  std::optional<platform::ApplicationNotificationCenter::ObserverToken> observer_;

  bool enabled_ = false;
  bool pending_ = false;
  bool inBackground_ = false;
};

}  // namespace service
