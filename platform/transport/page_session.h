// A page's WebSocket at /bridge: the hello with the launch token first, within the hello time-out;
// then each frame is read into a message for the dispatcher. Answers and events leave through a
// bounded queue: a page that stops reading is disconnected. Main queue only.
#pragma once

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/transport/page_connections.h"
#include "platform/transport/upgrade_endpoint.h"

namespace platform {

struct PageServerState;
class PageLink;

class PageSession : public PageConnection, public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(asio::ip::tcp::socket&& socket, std::shared_ptr<PageServerState> state);

  // Completes the upgrade; call once, right after construction.
  void accept(UpgradeRequest request);

  // Queues a text frame for the page.
  void queue(std::string frame);
  // Closes the connection with a close frame after the frame being written.
  void closePage(std::uint16_t code, std::string reason);
  void shutDown() override;

 private:
  void startHelloTimer();
  void read();
  void onRead(boost::beast::error_code error);
  void writeNext();
  void onWrite(boost::beast::error_code error);
  void dropQueued();
  void drop();
  void ended();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::shared_ptr<PageServerState> state_;
  std::shared_ptr<PageLink> link_;
  asio::steady_timer helloTimer_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  std::size_t queuedBytes_ = 0;
  bool authenticated_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool ended_ = false;
  std::optional<boost::beast::websocket::close_reason> pendingClose_;
};

}  // namespace platform
