/*
 * Builds one line from a fixed prefix, an optional code and the text, and hands it to the shared
 * log.
 */
#include "service/client_log.h"

#include <string>

#include "platform/log/log.h"

namespace service {

void logClient(std::string_view messageCode, std::string_view text,
               platform::logging::Level level) {
  std::string line = "[auth]";
  // Without a code the second pair of brackets is left out: "[auth] text".
  if (!messageCode.empty()) {
    line += "[";
    line += messageCode;
    line += "]";
  }
  line += " ";
  line += text;
  platform::logging::Log::shared().write(level, line);
}

}  // namespace service
