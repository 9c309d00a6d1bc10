// Wall-clock time as the token machinery sees it: token expiry estimates and ID-token claims are
// instants on the system clock. The clock is injected so that tests can move time by hand.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace service {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

// The system clock.
Clock systemClock();

// Seconds since 1970-01-01T00:00:00Z, fraction kept.
double secondsSince1970(TimePoint time);
TimePoint timeFromSecondsSince1970(double seconds);

// "2027-01-15 08:00:00 +0000": the instant in UTC, to the second, for log lines.
std::string formatLogDate(TimePoint time);

}  // namespace service
