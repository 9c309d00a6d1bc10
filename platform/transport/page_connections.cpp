/*
 * Holds the connections weakly, so being listed here does not prolong a session's life.
 */
#include "platform/transport/page_connections.h"

namespace platform {

void PageConnections::add(std::weak_ptr<PageConnection> connection) {
  open_.remove_if([](const std::weak_ptr<PageConnection>& open) { return open.expired(); });
  open_.push_back(std::move(connection));
}

void PageConnections::closeAll() {
  // Emptied before the loop, so shutDown() cannot alter the list being walked.
  auto open = std::move(open_);
  open_.clear();
  for (const auto& weak : open) {
    if (auto connection = weak.lock()) connection->shutDown();
  }
}

}  // namespace platform
