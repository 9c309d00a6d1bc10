/*
 * Filters, shortens and emits log lines under one mutex, which also guards the threshold and the
 * sink.
 */
#include "platform/log/log.h"

#include <array>
#include <iostream>

#include "platform/bounded_text.h"

namespace platform::logging {
namespace {

// Indexed by the numeric value of Level, so the order must match the enum; parseLevel and
// levelName both depend on it.
constexpr std::array<std::string_view, 4> kNames = {"debug", "info", "warning", "error"};

}  // namespace

std::optional<Level> parseLevel(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Level>(i);
  }
  return std::nullopt;
}

std::string_view levelName(Level level) { return kNames.at(static_cast<std::size_t>(level)); }

Log& Log::shared() {
  static Log log;
  return log;
}

void Log::write(Level level, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (level < threshold_) return;
  const std::string line = boundedText(text, kMaxLogLineBytes);
  if (sink_) {
    // Runs with the mutex held, which keeps lines whole and in order; a sink must not call back
    // into this log, or it would deadlock.
    sink_(level, line);
  } else {
    std::cerr << line << '\n';
  }
}

bool Log::enabled(Level level) const {
  std::lock_guard lock(mutex_);
  return level >= threshold_;
}

Level Log::threshold() const {
  std::lock_guard lock(mutex_);
  return threshold_;
}

void Log::setThreshold(Level level) {
  std::lock_guard lock(mutex_);
  threshold_ = level;
}

void Log::setSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace platform::logging
