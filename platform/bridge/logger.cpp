#include "platform/bridge/logger.h"

#include <iostream>

#include "platform/bounded_text.h"

namespace platform {

Logger& Logger::shared() {
  static Logger logger;
  return logger;
}

void Logger::print(std::initializer_list<std::string_view> items) {
  std::string line;
  bool first = true;
  for (auto item : items) {
    if (!first) line += ' ';
    line += item;
    first = false;
  }
  log(line);
}

void Logger::log(std::string_view text) {
  const std::string line = boundedText(text, kMaxLogLineBytes);
  std::lock_guard lock(mutex_);
  if (sink_) {
    sink_(line);
  } else {
    std::cerr << line << '\n';
  }
}

void Logger::setSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

LogCapture::LogCapture() {
  Logger::shared().setSink([this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() { Logger::shared().setSink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace platform
