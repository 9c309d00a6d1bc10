#include "service/token/token_errors.h"

namespace service {

Error malformedTokenError(const std::string& token) {
  Error error =
      Error::client(kMalformedTokenCode,
                    "Failed to parse JWT. Check the userInfo dictionary for the full token.");
  error.userInfo[kMalformedTokenKey] = token;
  return error;
}

Error internalTokenError() {
  return Error::client(
      kInternalErrorCode,
      "An internal error has occurred, print and inspect the error details for more information.");
}

Error unusableTokenReplyError(const Json& reply) {
  Error error = internalTokenError();
  error.userInfo["parsedReply"] = reply;
  return error;
}

bool isInvalidUserTokenError(const Error& error) {
  if (!error.fromClient) return false;
  switch (error.code) {
    case kUserDisabledCode:
    case kUserNotFoundCode:
    case kInvalidUserTokenCode:
    case kUserTokenExpiredCode:
      return true;
    default:
      return false;
  }
}

}  // namespace service
