/*
 * Turns items or a finished line into one write on the process log, with print passing its joined
 * line to log.
 */
#include "platform/bridge/logger.h"

#include <string>

namespace platform {

Logger& Logger::shared() {
  static Logger logger;
  return logger;
}

void Logger::print(std::initializer_list<std::string_view> items, logging::Level level) {
  std::string line;
  // A flag, not line.empty(), so an empty first item still gets its blank.
  bool first = true;
  for (auto item : items) {
    if (!first) line += ' ';
    line += item;
    first = false;
  }
  log(line, level);
}

void Logger::log(std::string_view line, logging::Level level) {
  logging::Log::shared().write(level, line);
}

}  // namespace platform
