// The token call to the secure token host: its body, what is read from its reply, and the shape of
// the function that sends it. The client supplies that function (framed like every other request
// and completing on its work queue); tests script it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/json.h"
#include "service/types.h"

namespace service {

// What a successful token reply holds. `accessToken` is never empty.
struct TokenReply {
  std::string accessToken;
  std::optional<std::string> expiresIn;  // lifetime in seconds as decimal text
  std::optional<std::string> idToken;    // read, not used
  std::optional<std::string> refreshToken;
};

// Sends the token call with the user's refresh token (left out of the body when there is none).
using TokenCall =
    std::function<void(const std::optional<std::string>& refreshToken, Completion<TokenReply>)>;

// The body: `grantType` "refresh_token", then `refreshToken` when set.
platform::JSObject tokenRequestBody(const std::optional<std::string>& refreshToken);

// The reply's fields, or the internal error (17999) carrying the reply when it holds no non-empty
// `access_token` string. Other fields of the wrong type are read as absent.
Outcome<TokenReply> decodeTokenReply(const Json& reply);

// The longest token lifetime taken from a reply. The service gives an hour; a longer one (or one
// past what the clock can hold) is cut to this, and a negative one counts as none left, so no
// reply can overflow the clock or set an expiry in the past.
inline constexpr double kMaxTokenLifetimeSeconds = 86400;

// The lifetime text of `expires_in` in seconds, clamped to 0 … `kMaxTokenLifetimeSeconds`;
// nothing when it is not a finite decimal number.
std::optional<double> parseExpiresIn(const std::string& text);

}  // namespace service
