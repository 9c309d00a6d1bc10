// The client's serial work queue: one thread running one io_context. Request outcomes (libcurl
// runs on its executor), token refresh coordination and timers run here, one at a time, off the
// main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/asio.h"

namespace service {

class WorkQueue {
 public:
  // Hands work to the queue from a callback that may outlive it (another component answering on
  // its own thread): work that arrives once the queue has stopped is dropped, never run.
  using Handoff = std::function<void(std::function<void()> work)>;

  WorkQueue();
  ~WorkQueue();  // stops; drops work not yet run
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void post(std::function<void()> work);
  // Runs `work` at once when called on the queue, else posts it.
  void dispatch(std::function<void()> work);
  Handoff handoff() const;
  // Lets the handler running now finish, then ends the thread; nothing posted runs any more.
  // Called from another thread; idempotent.
  void stop();

  platform::asio::io_context& context() { return *context_; }
  bool isCurrent() const { return std::this_thread::get_id() == threadId_; }

 private:
  std::shared_ptr<platform::asio::io_context> context_;
  std::optional<platform::asio::executor_work_guard<platform::asio::io_context::executor_type>>
      guard_;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace service
