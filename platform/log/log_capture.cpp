/*
 * Swaps a recording sink into the shared log for the object's lifetime; the sink and the readers
 * meet in one mutex-guarded list, and readers get copies of it.
 */
#include "platform/log/log_capture.h"

namespace platform {

LogCapture::LogCapture() : previousThreshold_(logging::Log::shared().threshold()) {
  auto& log = logging::Log::shared();
  log.setSink([this](logging::Level level, const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, line});
  });
  log.setThreshold(logging::Level::kDebug);
}

LogCapture::~LogCapture() {
  auto& log = logging::Log::shared();
  // The sink holds a raw pointer to this object, so it has to be detached before the members it
  // writes to are destroyed.
  log.setSink(nullptr);
  log.setThreshold(previousThreshold_);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> LogCapture::lines(logging::Level level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& line : lines_) {
    if (line.level == level) texts.push_back(line.text);
  }
  return texts;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    // Matches within a single line, so a fragment spanning two lines is not found; an empty
    // fragment matches as soon as one line exists.
    if (line.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace platform
