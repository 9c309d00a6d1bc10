// The process's log: one line per entry, each with a level. Lines below the threshold (info by
// default) are dropped; the rest go to standard error, or to the sink a test or the app installs.
// Safe to call from any thread; lines never interleave.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::logging {

enum class Level { kDebug, kInfo, kWarning, kError };

// "debug", "info", "warning", "error"; nothing for any other text.
std::optional<Level> parseLevel(std::string_view name);
std::string_view levelName(Level level);

class Log {
 public:
  using Sink = std::function<void(Level level, const std::string& line)>;

  static Log& shared();

  // Writes `line`, cut to `kMaxLogLineBytes` (platform/bounded_text.h), when `level` passes.
  void write(Level level, std::string_view line);
  bool enabled(Level level) const;

  Level threshold() const;
  void setThreshold(Level level);
  // Replaces the output (standard error by default); an empty sink restores it.
  void setSink(Sink sink);

 private:
  mutable std::mutex mutex_;
  Level threshold_ = Level::kInfo;
  Sink sink_;
};

inline void debug(std::string_view line) { Log::shared().write(Level::kDebug, line); }
inline void info(std::string_view line) { Log::shared().write(Level::kInfo, line); }
inline void warning(std::string_view line) { Log::shared().write(Level::kWarning, line); }
inline void error(std::string_view line) { Log::shared().write(Level::kError, line); }

}  // namespace platform::logging
