/*
 * Runs one page's WebSocket from the upgrade to its end. While the session is open, each incoming
 * message goes either to the hello check or, once the page is authenticated, to the dispatcher
 * together with the session's link. Outgoing frames wait in a queue that starts a write only when
 * the previous one has completed, since a Beast stream takes one write at a time. The handlers
 * hold a shared pointer to the session, so it lives as long as an operation is pending.
 */
#include "platform/transport/page_session.h"

#include "platform/bridge/logger.h"
#include "platform/transport/bridge_messages.h"
#include "platform/transport/launch_token.h"
#include "platform/transport/page_link.h"
#include "platform/transport/page_server_state.h"

namespace platform {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using ErrorCode = beast::error_code;

namespace {

void logLine(std::string_view line) { Logger::shared().log(line); }

}  // namespace

PageSession::PageSession(asio::ip::tcp::socket&& socket, std::shared_ptr<PageServerState> state)
    : ws_(std::move(socket)), state_(std::move(state)), helloTimer_(ws_.get_executor()) {}

void PageSession::accept(UpgradeRequest request) {
  // weak_from_this() needs a shared pointer that already owns the session, so this cannot move
  // into the constructor.
  link_ = std::make_shared<PageLink>(state_->nextOwner++, weak_from_this());
  state_->connections.add(weak_from_this());
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(state_->options.maxFrameBytes);
  ws_.text(true);
  // The WebSocket stream keeps its own time-outs, set above; the TCP stream's timer has to be off
  // or the two would interfere.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.async_accept(request, [self = shared_from_this()](ErrorCode error) {
    if (error) return;
    self->startHelloTimer();
    self->read();
  });
}

void PageSession::queue(std::string frame) {
  if (closing_) return;
  // The count includes the frame being written, as onWrite() subtracts a frame only once it is
  // sent.
  queuedBytes_ += frame.size();
  outbox_.push_back(std::move(frame));
  if (queuedBytes_ > state_->options.maxQueuedBytes) {
    logLine("[bridge] Disconnected the page: it does not read what the bridge sends.");
    drop();
    return;
  }
  if (!writing_) writeNext();
}

void PageSession::closePage(std::uint16_t code, std::string reason) {
  if (closing_) return;
  // Set first, so that later calls of queue() and closePage() do nothing. A close must not overlap
  // a write, so with one under way onWrite() sends it.
  closing_ = true;
  helloTimer_.cancel();
  dropQueued();
  websocket::close_reason closeReason(static_cast<websocket::close_code>(code), reason);
  if (writing_) {
    pendingClose_ = std::move(closeReason);
  } else {
    ws_.async_close(closeReason, [self = shared_from_this()](ErrorCode) {});
  }
}

void PageSession::shutDown() { drop(); }

void PageSession::startHelloTimer() {
  helloTimer_.expires_after(state_->options.helloTimeout);
  helloTimer_.async_wait([self = shared_from_this()](ErrorCode error) {
    // A cancelled wait arrives with an error; the flag covers a timer that had already expired
    // when the hello came.
    if (error || self->authenticated_) return;
    logLine("[bridge] Closed a page connection that sent no hello in time.");
    self->closePage(websocket::close_code::policy_error, "");
  });
}

void PageSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](ErrorCode error, std::size_t) {
    self->onRead(error);
  });
}

void PageSession::onRead(ErrorCode error) {
  if (error) return ended();
  const bool text = ws_.got_text();
  PageMessage message = readPageMessage(
      std::string_view(static_cast<const char*>(buffer_.cdata().data()), buffer_.size()));
  // The next read appends to the buffer, so this message has to go first.
  buffer_.consume(buffer_.size());
  // Messages are now discarded, but reading goes on so that the end of the connection still
  // reaches ended().
  if (closing_ || state_->stopped) return read();

  if (!authenticated_) {
    auto* hello = std::get_if<HelloMessage>(&message);
    if (!text || !hello || !tokensEqual(hello->token, state_->token)) {
      logLine("[bridge] Closed a page connection whose first message was not a valid hello.");
      closePage(websocket::close_code::policy_error, "");
      return read();  // to take the peer's close frame
    }
    authenticated_ = true;
    helloTimer_.cancel();
    state_->dispatcher.pageAuthenticated(link_);
    return read();
  }
  if (!text) {
    queue(errorMessage(nullptr, "The bridge takes JSON text frames only."));
  } else {
    state_->dispatcher.handle(link_, std::move(message));
  }
  read();
}

void PageSession::writeNext() {
  writing_ = true;
  // The write only borrows the string's memory; push_back() on a deque leaves existing elements
  // where they are.
  ws_.async_write(asio::buffer(outbox_.front()),
                  [self = shared_from_this()](ErrorCode error, std::size_t) {
                    self->onWrite(error);
                  });
}

void PageSession::onWrite(ErrorCode error) {
  writing_ = false;
  if (error) return;  // the read side sees the end of the connection
  queuedBytes_ -= outbox_.front().size();
  outbox_.pop_front();
  if (pendingClose_) {
    ws_.async_close(*pendingClose_, [self = shared_from_this()](ErrorCode) {});
    pendingClose_.reset();
    return;
  }
  if (!closing_ && !outbox_.empty()) writeNext();
}

// Forgets queued frames, keeping the one being written.
void PageSession::dropQueued() {
  // With three frames queued and a write under way, the last two go and the front one stays.
  while (outbox_.size() > (writing_ ? 1u : 0u)) {
    queuedBytes_ -= outbox_.back().size();
    outbox_.pop_back();
  }
}

// Tears the connection down without a close handshake.
void PageSession::drop() {
  closing_ = true;
  helloTimer_.cancel();
  dropQueued();
  ErrorCode ignored;
  // A pending read now fails, and onRead() passes that on to ended().
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

void PageSession::ended() {
  if (ended_) return;
  ended_ = true;
  closing_ = true;
  helloTimer_.cancel();
  // Only an authenticated session was announced to the dispatcher, so only such a session is
  // reported closed.
  if (authenticated_) state_->dispatcher.pageClosed(link_);
}

}  // namespace platform
