/*
 * Builds the token errors and recognises the failures that end a session, which the caller can
 * then tell from passing ones.
 */
#include "service/token/token_errors.h"

#include "service/errors.h"

namespace service {

Error malformedTokenError(const std::string& token) {
  Error error = authError(AuthErrorCode::kMalformedJwt);
  error.userInfo[kMalformedTokenKey] = token;
  return error;
}

Error internalTokenError() { return authError(AuthErrorCode::kInternalError); }

Error unusableTokenReplyError(const Json& reply) { return internalError(reply); }

bool isInvalidUserTokenError(const Error& error) {
  // The number means an `AuthErrorCode` only for client errors; another source could use the same
  // number for something else.
  if (!error.fromClient) return false;
  switch (static_cast<AuthErrorCode>(error.code)) {
    case AuthErrorCode::kUserDisabled:
    case AuthErrorCode::kUserNotFound:
    case AuthErrorCode::kInvalidUserToken:
    case AuthErrorCode::kUserTokenExpired:
      return true;
    default:
      return false;
  }
}

}  // namespace service
