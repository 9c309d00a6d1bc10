// The page channel of one WebSocket connection: what the dispatcher and the bridge's listeners
// hold of a page. It does not keep the connection alive; frames sent from other threads travel to
// the main queue first, frames sent on it are queued at once.
#pragma once

#include <memory>

#include "platform/transport/page_channel.h"

namespace platform {

class PageSession;

class PageLink : public PageChannel, public std::enable_shared_from_this<PageLink> {
 public:
  PageLink(Bridge::ListenerOwner owner, std::weak_ptr<PageSession> session)
      : owner_(owner), session_(std::move(session)) {}

  Bridge::ListenerOwner owner() const override { return owner_; }
  void send(std::string frame) override;
  void close(std::uint16_t code, std::string reason) override;

 private:
  const Bridge::ListenerOwner owner_;
  const std::weak_ptr<PageSession> session_;  // read on the main queue only
};

}  // namespace platform
