#include "service/phone/phone_timer.h"

#include <memory>

namespace service {

void WorkQueuePhoneTimer::runAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<platform::asio::steady_timer>(workQueue_, delay);
  // The handler keeps its timer alive until it has run (or the work queue is shut down).
  timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& error) {
    if (!error && work) work();
  });
}

}  // namespace service
