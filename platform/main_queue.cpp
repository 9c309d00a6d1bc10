/*
 * Wraps one lazily built io_context that callers post to, and two ways to run it by hand: in short
 * slices until a condition holds, or once over what is ready.
 */
#include "platform/main_queue.h"

namespace platform {

asio::io_context& mainQueue() {
  static asio::io_context queue;
  return queue;
}

void postToMain(std::function<void()> work) { asio::post(mainQueue(), std::move(work)); }

bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto& queue = mainQueue();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // An io_context that ran out of work stays stopped, and run_for would return at once without
  // running anything.
  if (queue.stopped()) queue.restart();
  // Keeps run_for waiting for work from other threads instead of returning at once.
  auto guard = asio::make_work_guard(queue);
  while (!done()) {
    // Checked after done(), so a zero timeout still returns true when the condition already holds.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    queue.run_for(std::chrono::milliseconds(2));
    if (queue.stopped()) queue.restart();
  }
  return true;
}

void drainMainQueue() {
  auto& queue = mainQueue();
  if (queue.stopped()) queue.restart();
  queue.poll();
}

}  // namespace platform
