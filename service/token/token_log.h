// Log lines of the token machinery, through the bridge's logger as "[auth][<message code>] text".
// The level is the line's weight (debug lines trace every token check); lines never hold a token.
#pragma once

#include <string_view>

namespace service {

enum class TokenLogLevel { kDebug, kInfo, kNotice };

void logTokenLine(TokenLogLevel level, std::string_view messageCode, std::string_view text);

}  // namespace service
