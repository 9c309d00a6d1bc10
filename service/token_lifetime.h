// How long a token the service hands out lives: the lifetime of a reply's "expiresIn" or
// "expires_in", read once for the sign-in replies and the token call alike.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/json.h"

namespace service {

// The longest token lifetime taken from a reply. The service gives an hour; a longer one (or one
// past what the clock can hold) is cut to this, and a negative one counts as none left, so no
// reply can overflow the clock or set an expiry in the past.
inline constexpr double kMaxTokenLifetimeSeconds = 86400;

// The lifetime text of `expires_in` in seconds, clamped to 0 … `kMaxTokenLifetimeSeconds`;
// nothing when it is not a finite decimal number.
std::optional<double> parseExpiresIn(const std::string& text);

// An "expiresIn" or "expires_in" value (decimal text or number) as whole seconds, clamped as
// `parseExpiresIn` does.
std::optional<std::chrono::seconds> lifetimeOf(const platform::Json& value);

}  // namespace service
