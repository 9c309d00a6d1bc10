/*
 * Reads token lifetimes from text or JSON numbers through one parser, so both forms get the same
 * limits.
 */
#include "service/token_lifetime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace service {

std::optional<double> parseExpiresIn(const std::string& text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, seconds);
  // `stop != end` rejects trailing characters, as in "3600s"; `from_chars` accepts "inf" and
  // "nan", hence the finite check.
  if (failure != std::errc() || stop != end || !std::isfinite(seconds)) return std::nullopt;
  // "-5" gives 0 and "100000" gives 86400.
  return std::clamp(seconds, 0.0, kMaxTokenLifetimeSeconds);
}

std::optional<std::chrono::seconds> lifetimeOf(const platform::Json& value) {
  std::optional<double> seconds;
  if (value.is_number()) {
    seconds = parseExpiresIn(value.dump());
  } else if (value.is_string()) {
    seconds = parseExpiresIn(value.get_ref<const std::string&>());
  }
  if (!seconds) return std::nullopt;
  // The cast drops the fraction: 59.9 becomes 59.
  return std::chrono::seconds(static_cast<std::int64_t>(*seconds));
}

}  // namespace service
