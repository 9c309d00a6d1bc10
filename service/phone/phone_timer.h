// Delayed work on the client's work queue for phone verification: the forwarding check's window,
// the wait for the APNs token and the wait for a receipt's push. The real timer is an asio steady
// timer on the work queue; tests put a timer they fire by hand in its place.
#pragma once

#include <chrono>
#include <functional>

#include "platform/asio.h"

namespace service {

class PhoneTimer {
 public:
  virtual ~PhoneTimer() = default;
  // Runs `work` on the work queue once `delay` has passed.
  virtual void runAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

class WorkQueuePhoneTimer : public PhoneTimer {
 public:
  explicit WorkQueuePhoneTimer(platform::asio::any_io_executor workQueue)
      : workQueue_(std::move(workQueue)) {}

  void runAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

 private:
  platform::asio::any_io_executor workQueue_;
};

}  // namespace service
