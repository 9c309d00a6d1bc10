/*
 * Passes over errors of any other kind; for an invalid-token error it logs first, then hands the
 * uid to the callback.
 */
#include "service/token/invalid_token_rule.h"

#include "service/client_log.h"
#include "service/token/token_errors.h"

namespace service {

bool applyInvalidTokenRule(const Error& error, const std::string& uid,
                           const std::function<void(const std::string& uid)>& signOutIfCurrent) {
  if (!isInvalidUserTokenError(error)) return false;
  logClient("I-AUT000003", "Invalid user token detected, user is automatically signed out.",
            platform::logging::Level::kWarning);
  // An empty callback is allowed: the rule still reports that it applied.
  if (signOutIfCurrent) signOutIfCurrent(uid);
  return true;
}

}  // namespace service
