// The client errors the token machinery raises or looks at: the malformed-token error (which
// carries the token), the internal error for an unusable token reply, and the four codes that tell
// the client a user's session is no longer valid.
#pragma once

#include <string>

#include "service/types.h"

namespace service {

// The key under which the malformed-token error carries the token. Never logged or shown.
inline constexpr const char* kMalformedTokenKey = "token";

// 18000, carrying `token`.
Error malformedTokenError(const std::string& token);
// 17999 for a fault inside the client.
Error internalTokenError();
// 17999, carrying the reply that held no usable ID token.
Error unusableTokenReplyError(const Json& reply);

// Whether `error` says the user's session is over: user disabled, user not found, invalid user
// token or user token expired.
bool isInvalidUserTokenError(const Error& error);

}  // namespace service
