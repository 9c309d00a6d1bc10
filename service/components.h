// The platform components that supply two request headers: the usage-reporting component (the
// heartbeat value of "X-Firebase-Client") and the App Check component (the token of
// "X-Firebase-AppCheck"). Neither exists on this platform; the client runs without them unless a
// test or an embedder hands one in.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace service {

class HeartbeatSource {
 public:
  virtual ~HeartbeatSource() = default;
  // Calls `done` (on any thread) with the header value, or nothing.
  virtual void headerValue(std::function<void(std::optional<std::string>)> done) = 0;
};

struct AppCheckResult {
  std::optional<std::string> token;  // a placeholder token when `error` is set as well
  std::optional<std::string> error;  // the failure's description
};

class AppCheckSource {
 public:
  virtual ~AppCheckSource() = default;
  // Calls `done` (on any thread) with the token, fetched without forcing a refresh when
  // `forceRefresh` is false.
  virtual void token(bool forceRefresh, std::function<void(AppCheckResult)> done) = 0;
};

}  // namespace service
