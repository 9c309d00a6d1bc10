// The page server's listening socket on 127.0.0.1: each accepted connection becomes an HTTP
// session. Main queue only.
#pragma once

// clang-format off
#include "platform/asio.h"
// clang-format on
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct PageServerState;

class PageAcceptor : public std::enable_shared_from_this<PageAcceptor> {
 public:
  explicit PageAcceptor(std::shared_ptr<PageServerState> state);

  // Binds and listens; a message saying why when that fails.
  std::optional<std::string> listen(std::uint16_t port);
  std::uint16_t port() const;
  void start();
  void stop();

 private:
  void acceptNext();

  std::shared_ptr<PageServerState> state_;
  asio::ip::tcp::acceptor acceptor_;
};

}  // namespace platform
