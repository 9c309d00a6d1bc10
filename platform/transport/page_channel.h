// A connected page as the bridge dispatcher sees it: where its answers and events go. The page
// server's connections are one kind; tests feed the dispatcher through a recording one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bridge/bridge.h"

namespace platform {

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Who owns the page's listeners in the bridge.
  virtual Bridge::ListenerOwner owner() const = 0;
  // Queues a text frame for the page. From any thread.
  virtual void send(std::string frame) = 0;
  // Closes the connection after what is being written. From any thread.
  virtual void close(std::uint16_t code, std::string reason) = 0;
};

}  // namespace platform
