// Decoding of an ID token into its token result: the payload's claims, the expiry, auth and
// issued-at times, and the sign-in provider and second factor.
#pragma once

#include <optional>
#include <string>

#include "service/types.h"

namespace service {

// The decoded token, or the malformed-token error (18000) carrying the token.
Outcome<AuthTokenResult> decodeIdToken(const std::string& token);

// The payload's claims only (for the expiry of a fresh token); nothing when the token does not
// decode.
std::optional<Json> idTokenClaims(const std::string& token);

// Decodes base64 text with the standard alphabet, skipping characters outside it; "=" ends the
// data. Nothing when the bits left over do not form whole bytes.
std::optional<std::string> decodeBase64Lenient(const std::string& text);

}  // namespace service
