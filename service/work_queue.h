// The client's serial work queue: one thread running one io_context. Request outcomes, token
// refresh coordination and timers run here, one at a time, off the main queue.
#pragma once

#include <functional>
#include <optional>
#include <thread>

#include "platform/asio.h"

namespace service {

class WorkQueue {
 public:
  WorkQueue();
  ~WorkQueue();  // drops work not yet run
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void post(std::function<void()> work);
  platform::asio::io_context& context() { return context_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  platform::asio::io_context context_;
  std::optional<platform::asio::executor_work_guard<platform::asio::io_context::executor_type>>
      guard_;
  std::thread thread_;
};

}  // namespace service
