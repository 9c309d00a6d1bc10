#include "service/work_queue.h"

namespace service {

WorkQueue::WorkQueue() : guard_(platform::asio::make_work_guard(context_)) {
  thread_ = std::thread([this] { context_.run(); });
}

WorkQueue::~WorkQueue() {
  guard_.reset();
  context_.stop();
  thread_.join();
}

void WorkQueue::post(std::function<void()> work) {
  platform::asio::post(context_, std::move(work));
}

}  // namespace service
