// The token state of a signed-in user: the current ID token (the access token), the estimate of
// when it expires, and the refresh token that obtains new ones. Each field has its own lock, so a
// reader on any thread sees a whole value; the token service is the only writer once a user is
// signed in. Also the validity rule: the ID token is used as is while its expiry estimate lies
// more than five minutes ahead.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "service/token/token_clock.h"

namespace service {

// An ID token still expiring within this margin is renewed before it is used.
inline constexpr std::chrono::seconds kTokenExpiryMargin{300};

// The three fields as one value: how the tokens are stored with the user.
struct StoredTokens {
  std::string accessToken;
  std::optional<TimePoint> expiry;  // the access token's estimated expiry
  std::optional<std::string> refreshToken;

  bool operator==(const StoredTokens&) const = default;
};

class TokenState {
 public:
  TokenState() = default;
  explicit TokenState(StoredTokens tokens);
  TokenState(const TokenState&) = delete;
  TokenState& operator=(const TokenState&) = delete;

  std::string accessToken() const;
  void setAccessToken(std::string token);
  std::optional<TimePoint> accessTokenExpiry() const;
  void setAccessTokenExpiry(std::optional<TimePoint> expiry);
  std::optional<std::string> refreshToken() const;
  void setRefreshToken(std::optional<std::string> token);

  StoredTokens snapshot() const;
  void replace(StoredTokens tokens);

 private:
  mutable std::mutex accessTokenMutex_;
  std::string accessToken_;
  mutable std::mutex expiryMutex_;
  std::optional<TimePoint> accessTokenExpiry_;
  mutable std::mutex refreshTokenMutex_;
  std::optional<std::string> refreshToken_;
};

// Whether an ID token with `expiry` may be used at `now`: the estimate is set and lies more than
// `kTokenExpiryMargin` after `now`. Writes the debug line of the check.
bool hasValidAccessToken(const std::optional<TimePoint>& expiry, TimePoint now);

// "<estimate>" for log lines, or "(none)" when no estimate is set.
std::string formatExpiry(const std::optional<TimePoint>& expiry);

}  // namespace service
