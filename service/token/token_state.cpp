/*
 * Holds one user's tokens behind a lock per field and decides whether the stored one is still
 * usable. Getters return copies, so no reference outlives its lock. An expiry estimate that is not
 * set counts as not valid, which leads the token service to renew.
 */
#include "service/token/token_state.h"

#include "service/client_log.h"

namespace service {

TokenState::TokenState(StoredTokens tokens) { replace(std::move(tokens)); }

std::string TokenState::accessToken() const {
  std::lock_guard lock(accessTokenMutex_);
  return accessToken_;
}

void TokenState::setAccessToken(std::string token) {
  std::lock_guard lock(accessTokenMutex_);
  accessToken_ = std::move(token);
}

std::optional<TimePoint> TokenState::accessTokenExpiry() const {
  std::lock_guard lock(expiryMutex_);
  return accessTokenExpiry_;
}

void TokenState::setAccessTokenExpiry(std::optional<TimePoint> expiry) {
  std::lock_guard lock(expiryMutex_);
  accessTokenExpiry_ = expiry;
}

std::optional<std::string> TokenState::refreshToken() const {
  std::lock_guard lock(refreshTokenMutex_);
  return refreshToken_;
}

void TokenState::setRefreshToken(std::optional<std::string> token) {
  std::lock_guard lock(refreshTokenMutex_);
  refreshToken_ = std::move(token);
}

// Takes the three locks one after another, so the fields belong together only if no writer runs in
// between.
StoredTokens TokenState::snapshot() const {
  return {accessToken(), accessTokenExpiry(), refreshToken()};
}

void TokenState::replace(StoredTokens tokens) {
  setAccessToken(std::move(tokens.accessToken));
  setAccessTokenExpiry(tokens.expiry);
  setRefreshToken(std::move(tokens.refreshToken));
}

std::string formatExpiry(const std::optional<TimePoint>& expiry) {
  return expiry ? formatLogDate(*expiry) : "(none)";
}

bool hasValidAccessToken(const std::optional<TimePoint>& expiry, TimePoint now) {
  // The comparison is strict: exactly 300 seconds left is already not valid, 301 is. An unset
  // expiry stops the test before it is dereferenced.
  const bool valid = expiry && *expiry - now > kTokenExpiryMargin;
  logClientDebug(
      "I-AUT000101",
      std::string(valid ? "Has valid access token. Estimated expiration date:"
                        : "Does not have valid access token. Estimated expiration date:") +
          formatExpiry(expiry) + ", current date: " + formatLogDate(now));
  return valid;
}

}  // namespace service
