// The application's main queue: one io_context run by the main loop on the main thread. The bridge
// delivers plugin calls on it; the authentication client posts completions and listener calls to
// it.
#pragma once

#include <chrono>
#include <functional>

#include "platform/asio.h"

namespace platform {

// The process-wide main queue (like the system's main dispatch queue).
asio::io_context& mainQueue();

// Posts `work` to the main queue.
void postToMain(std::function<void()> work);

// Runs the main queue on the calling thread until `done` holds or `timeout` passes. Returns whether
// `done` held. For tests and for tools that drive the queue themselves.
bool runMainQueueUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs every handler that is ready now, without waiting.
void drainMainQueue();

}  // namespace platform
