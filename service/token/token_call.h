// The token call to the secure token host: its body, what is read from its reply, and the shape of
// the function that sends it. The client supplies that function (framed like every other request
// and completing on its work queue); tests script it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/json.h"
#include "service/request_frame.h"
#include "service/token_lifetime.h"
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
// The token call of the secure token host, framed like every other request (left without
// "refreshToken" when there is none).
ServiceRequest secureTokenRequest(const std::optional<std::string>& refreshToken);

// The reply's fields, or the internal error (17999) carrying the reply when it holds no non-empty
// `access_token` string. Other fields of the wrong type are read as absent.
Outcome<TokenReply> decodeTokenReply(const Json& reply);

}  // namespace service
