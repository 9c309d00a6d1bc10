// Test doubles for the token machinery: a clock moved by hand, a renewal timer fired by hand, and
// unsigned ID tokens built from a claims object.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asio.h"
#include "platform/json.h"
#include "platform/text/base64url.h"
#include "service/token/renewal_timer.h"
#include "service/token/token_clock.h"

namespace testing_support {

// A clock that stands still until the test moves it. Safe to read from any thread.
class ManualClock {
 public:
  explicit ManualClock(double secondsSince1970 = 1.8e9);

  service::TimePoint now() const;
  void set(service::TimePoint time);
  void advance(std::chrono::duration<double> by);
  service::Clock clock() const;  // reads this clock; the clock must outlive it

 private:
  mutable std::mutex mutex_;
  service::TimePoint now_;
};

// Records each delayed work item; the test runs them with `fireNext`, on the calling thread or,
// when the timer was made for a work queue, posted to that queue.
class ManualRenewalTimer : public service::RenewalTimer {
 public:
  ManualRenewalTimer() = default;
  explicit ManualRenewalTimer(platform::asio::any_io_executor workQueue)
      : workQueue_(std::move(workQueue)) {}

  struct Entry {
    std::chrono::seconds delay;
    std::function<void()> work;
  };

  void runAfter(std::chrono::seconds delay, std::function<void()> work) override;

  std::vector<std::chrono::seconds> delays() const;
  std::size_t pendingCount() const;
  // Runs the oldest waiting work item. False when none waits.
  bool fireNext();

 private:
  std::optional<platform::asio::any_io_executor> workQueue_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::seconds> delays_;
  std::vector<Entry> waiting_;
};

// "<header>.<payload>.<signature>" with `payload` as the middle part, unsigned.
std::string makeIdToken(const platform::Json& payload);
// A token a sign-in would return: the usual claims with `exp` at `expiresAt` seconds since 1970.
std::string makeIdToken(double expiresAt, std::string_view uid = "user-1",
                        std::string_view provider = "password");

}  // namespace testing_support
