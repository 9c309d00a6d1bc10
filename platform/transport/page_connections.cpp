#include "platform/transport/page_connections.h"

#include "platform/bridge/logger.h"

namespace platform {

namespace {

using Connections = std::list<std::weak_ptr<PageConnection>>;

bool same(const std::weak_ptr<PageConnection>& weak, const std::shared_ptr<PageConnection>& strong) {
  return !weak.owner_before(strong) && !strong.owner_before(weak);
}

}  // namespace

void PageConnections::forgetClosed() {
  auto expired = [](const std::weak_ptr<PageConnection>& open) { return open.expired(); };
  unproven_.remove_if(expired);
  proven_.remove_if(expired);
}

void PageConnections::addUnproven(const std::shared_ptr<PageConnection>& connection) {
  forgetClosed();
  unproven_.push_back(connection);
  if (unproven_.size() <= maxUnproven_) return;
  auto oldest = unproven_.front().lock();
  unproven_.pop_front();
  if (!oldest) return;
  if (!loggedShedding_) {
    loggedShedding_ = true;  // once: a flood would fill the log
    Logger::shared().log(
        "[bridge] Too many connections without the launch token: closing the oldest ones.");
  }
  oldest->shutDown();
}

void PageConnections::proven(const std::shared_ptr<PageConnection>& connection) {
  unproven_.remove_if([&](const auto& weak) { return same(weak, connection); });
  proven_.push_back(connection);
}

std::size_t PageConnections::unprovenCount() {
  forgetClosed();
  return unproven_.size();
}

void PageConnections::closeAll() {
  Connections open;
  open.splice(open.end(), unproven_);
  open.splice(open.end(), proven_);
  for (const auto& weak : open) {
    if (auto connection = weak.lock()) connection->shutDown();
  }
}

}  // namespace platform
