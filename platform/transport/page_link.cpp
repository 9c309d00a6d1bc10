#include "platform/transport/page_link.h"

#include "platform/main_queue.h"
#include "platform/transport/page_session.h"

namespace platform {

// Dispatched: run at once on the main queue, posted to it from other threads.
void PageLink::send(std::string frame) {
  asio::dispatch(mainQueue(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    if (auto session = self->session_.lock()) session->queue(std::move(frame));
  });
}

void PageLink::close(std::uint16_t code, std::string reason) {
  asio::dispatch(mainQueue(), [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
    if (auto session = self->session_.lock()) session->closePage(code, std::move(reason));
  });
}

}  // namespace platform
