#include "service/client_log.h"

#include <string>

#include "platform/bridge/logger.h"

namespace service {

void logClient(std::string_view messageCode, std::string_view text) {
  std::string line = "[auth]";
  if (!messageCode.empty()) {
    line += "[";
    line += messageCode;
    line += "]";
  }
  line += " ";
  line += text;
  platform::Logger::shared().log(line);
}

}  // namespace service
