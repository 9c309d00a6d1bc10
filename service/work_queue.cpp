/*
 * Runs work serially on one owned thread: the constructor starts it on an io_context whose guard
 * keeps run() from returning while idle, and stop() ends and joins it.
 */
#include "service/work_queue.h"

namespace service {

namespace asio = platform::asio;

WorkQueue::WorkQueue()
    : context_(std::make_shared<asio::io_context>(1)), guard_(asio::make_work_guard(*context_)) {
  thread_ = std::thread([context = context_] { context->run(); });
  threadId_ = thread_.get_id();
}

WorkQueue::~WorkQueue() { stop(); }

void WorkQueue::stop() {
  if (!thread_.joinable()) return;
  guard_.reset();
  context_->stop();
  thread_.join();
}

void WorkQueue::post(std::function<void()> work) { asio::post(*context_, std::move(work)); }

void WorkQueue::dispatch(std::function<void()> work) { asio::dispatch(*context_, std::move(work)); }

WorkQueue::Handoff WorkQueue::handoff() const {
  // The weak pointer lets a handoff outlive the queue: once the context is gone, lock() yields
  // null and the work is discarded.
  return [queue = std::weak_ptr<asio::io_context>(context_)](std::function<void()> work) {
    if (const auto alive = queue.lock()) asio::post(*alive, std::move(work));
  };
}

}  // namespace service
