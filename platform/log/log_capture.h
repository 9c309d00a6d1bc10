// Collects the log's lines for tests, whatever their level (the threshold is lowered to debug
// while a capture lives); restores the previous output and threshold when destroyed.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log.h"

namespace platform {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // The lines written at `level`.
  std::vector<std::string> lines(logging::Level level) const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  struct Line {
    logging::Level level;
    std::string text;
  };

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  logging::Level previousThreshold_;
};

}  // namespace platform
