/*
 * Listens on the IPv4 loopback address and turns each accepted socket into a running HttpSession,
 * one accept pending at a time, with listen() having to succeed before start().
 */
#include "platform/transport/page_acceptor.h"

#include "platform/main_queue.h"
#include "platform/transport/http_session.h"
#include "platform/transport/page_server_state.h"

namespace platform {

using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

PageAcceptor::PageAcceptor(std::shared_ptr<PageServerState> state)
    : state_(std::move(state)), acceptor_(mainQueue()) {}

std::optional<std::string> PageAcceptor::listen(std::uint16_t port) {
  ErrorCode error;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol(), error);
  // Each step runs only while no earlier one failed, so the message names the first failure.
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return error.message();
  return std::nullopt;
}

std::uint16_t PageAcceptor::port() const {
  ErrorCode error;
  // Asked of the socket, because after listen(0) only the system knows the port it picked.
  return acceptor_.local_endpoint(error).port();
}

void PageAcceptor::start() { acceptNext(); }

void PageAcceptor::stop() {
  ErrorCode ignored;
  // Closing cancels the pending accept, whose handler then returns and drops its hold on this
  // object.
  acceptor_.close(ignored);
}

void PageAcceptor::acceptNext() {
  acceptor_.async_accept([self = shared_from_this()](ErrorCode error, tcp::socket socket) {
    // The flag catches an accept that had already completed when stop() closed the socket.
    if (error == asio::error::operation_aborted || self->state_->stopped) return;
    if (!error) {
      ErrorCode ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // small frames, each awaited by the page
      std::make_shared<HttpSession>(std::move(socket), self->state_)->run();
    }
    self->acceptNext();
  });
}

}  // namespace platform
