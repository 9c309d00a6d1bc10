/*
 * Sends each WebSocket message back with its own bytes and type. A session accepts the upgrade,
 * then alternates between one read and one write. Every pending handler holds a shared pointer to
 * the session, so it lives until an operation fails and no new one is started.
 */
#include "bench/echo_endpoint.h"

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>

namespace bench {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using ErrorCode = beast::error_code;

class EchoSession : public std::enable_shared_from_this<EchoSession> {
 public:
  explicit EchoSession(platform::asio::ip::tcp::socket&& socket) : ws_(std::move(socket)) {}

  void accept(platform::UpgradeRequest request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The WebSocket stream has its own timeouts, so the timer of the TCP stream beneath is
    // switched off.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.async_accept(request, [self = shared_from_this()](ErrorCode error) {
      if (!error) self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](ErrorCode error, std::size_t) {
      if (error) return;
      // Text is answered as text and binary as binary.
      self->ws_.text(self->ws_.got_text());
      self->ws_.async_write(self->buffer_.data(), [self](ErrorCode writeError, std::size_t) {
        if (writeError) return;
        // Cleared only after the write, which still reads from the buffer; otherwise the next
        // message would be appended and "a" then "b" would return "ab".
        self->buffer_.consume(self->buffer_.size());
        self->read();
      });
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

}  // namespace

void EchoEndpoint::accept(platform::asio::ip::tcp::socket&& socket,
                          platform::UpgradeRequest request) {
  std::make_shared<EchoSession>(std::move(socket))->accept(std::move(request));
}

}  // namespace bench
