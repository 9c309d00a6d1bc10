// The authentication client's log lines: "[auth][<message code>] <text>" through the bridge's
// logger. Callers never pass tokens, passwords or other secrets.
#pragma once

#include <string_view>

namespace service {

void logClient(std::string_view messageCode, std::string_view text);

}  // namespace service
