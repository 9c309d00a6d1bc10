// The launch token: a fresh random secret per app start that the page presents in its hello and
// that the control endpoint asks for as a bearer token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// 256 random bits from OpenSSL's generator, as 64 lowercase hex digits. Nothing when the
// generator fails (the caller must not start without a token).
std::optional<std::string> newLaunchToken();

// What proves knowledge of the token without showing it: HMAC-SHA256 of `challenge` keyed with
// the token, as 64 lowercase hex digits.
std::string tokenProof(std::string_view token, std::string_view challenge);

// Compares two tokens in time that depends on neither their contents nor where they differ.
bool tokensEqual(std::string_view presented, std::string_view expected);

}  // namespace platform
