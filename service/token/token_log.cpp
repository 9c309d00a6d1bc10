/*
 * Joins prefix, message code and text into one string, so the shared logger gets each line whole.
 */
#include "service/token/token_log.h"

#include <string>

#include "platform/bridge/logger.h"

namespace service {

void logTokenLine(TokenLogLevel, std::string_view messageCode, std::string_view text) {
  std::string line = "[auth][";
  line += messageCode;
  line += "] ";
  line += text;
  platform::Logger::shared().log(line);
}

}  // namespace service
