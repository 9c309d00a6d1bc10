// The authentication client's log lines: "[auth][<message code>] <text>" in the process log, at
// info unless the caller says otherwise (the token bookkeeping lines are debug). Callers never
// pass tokens, passwords or other secrets.
#pragma once

#include <string_view>

#include "platform/log/log.h"

namespace service {

void logClient(std::string_view messageCode, std::string_view text,
               platform::logging::Level level = platform::logging::Level::kInfo);
inline void logClientDebug(std::string_view messageCode, std::string_view text) {
  logClient(messageCode, text, platform::logging::Level::kDebug);
}

}  // namespace service
