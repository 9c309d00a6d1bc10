// The bridge's logger, a thin front on the process log (platform/log): `print` joins its items
// with single blanks and ends the line, the way the bridge prints lists of values.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/log/log.h"
#include "platform/log/log_capture.h"

namespace platform {

class Logger {
 public:
  static Logger& shared();

  // Writes the items joined by single blanks as one line.
  void print(std::initializer_list<std::string_view> items,
             logging::Level level = logging::Level::kInfo);
  // Writes one preformatted line.
  void log(std::string_view line, logging::Level level = logging::Level::kInfo);
};

}  // namespace platform
