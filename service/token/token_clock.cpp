/*
 * Converts between clock instants, seconds since 1970 and UTC log text.
 */
#include "service/token/token_clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace service {

Clock systemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

double secondsSince1970(TimePoint time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

TimePoint timeFromSecondsSince1970(double seconds) {
  // Instants outside what the clock can hold are clamped rather than overflowing.
  constexpr double kLimit = 9.0e9;  // about the year 2255
  // NaN fails the comparison and goes to the lower limit; left to `fmin` below, it would become
  // the upper limit, a far future instant.
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? kLimit : -kLimit;
  seconds = std::fmax(-kLimit, std::fmin(kLimit, seconds));
  return TimePoint(
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

std::string formatLogDate(TimePoint time) {
  // `floor` rounds towards the past, so half a second before 1970 reads as 23:59:59, not 00:00:00.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

}  // namespace service
