// Decoding of an ID token into the token result: the claims of the token's middle part, read as
// URL-safe base64 and JSON, with the expiry, auth and issued-at times and the sign-in provider and
// second factor picked out. The signature is not checked: the service checks it, the client only
// reads what the token says about itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/types.h"

namespace service {

// `part` in the standard base64 alphabet ("_" becomes "/", "-" becomes "+"), padded with "=" up
// to the next multiple of 4 characters.
std::string standardBase64FromUrlSafe(std::string_view part);

// Decodes standard base64, skipping characters outside the alphabet. Nothing when what remains is
// not base64: data after the padding, more than two padding characters, or a lone last character.
std::optional<std::string> decodeBase64SkippingUnknown(std::string_view text);

// The token result of `token`, or the malformed-token error (18000) carrying the token when it
// has not three parts, its middle part is not base64 or JSON, or a required claim is missing or
// of the wrong type (`exp`, `auth_time`, `iat` numbers; `firebase` an object holding the string
// `sign_in_provider`; `sign_in_second_factor`, when present and not null, a string).
Outcome<AuthTokenResult> decodeIdToken(const std::string& token);

}  // namespace service
