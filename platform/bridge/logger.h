// The bridge's logger. `print` joins its items with single blanks and ends the line, the way the
// bridge prints lists of values. Output goes to standard error unless a test captures it.
#pragma once

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Logger {
 public:
  using Sink = std::function<void(const std::string& line)>;

  static Logger& shared();

  // Writes the items joined by single blanks as one line.
  void print(std::initializer_list<std::string_view> items);
  // Writes one preformatted line, cut to `kMaxLogLineBytes`.
  void log(std::string_view line);

  // Replaces the output (standard error by default); an empty sink restores it.
  void setSink(Sink sink);

 private:
  std::mutex mutex_;
  Sink sink_;
};

// Collects log lines for tests; restores standard error when destroyed.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace platform
