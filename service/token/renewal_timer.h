// Delayed work on the client's work queue, for the background renewal of ID tokens. The real
// timer is an asio steady timer on the work queue; tests put a timer they fire by hand in its
// place.
#pragma once

#include <chrono>
#include <functional>

#include "platform/asio.h"

namespace service {

class RenewalTimer {
 public:
  virtual ~RenewalTimer() = default;
  // Runs `work` on the work queue once `delay` has passed.
  virtual void runAfter(std::chrono::seconds delay, std::function<void()> work) = 0;
};

class WorkQueueRenewalTimer : public RenewalTimer {
 public:
  explicit WorkQueueRenewalTimer(platform::asio::any_io_executor workQueue)
      : workQueue_(std::move(workQueue)) {}

  void runAfter(std::chrono::seconds delay, std::function<void()> work) override;

 private:
  platform::asio::any_io_executor workQueue_;
};

}  // namespace service
