// A WebSocket address of the page server beside the bridge's own `/bridge`, such as the raw echo
// the round-trip benchmark measures against. The server checks the origin and hands over the
// socket with the upgrade request; the endpoint runs the connection on the socket's executor.
#pragma once

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <boost/beast/http.hpp>

namespace platform {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

class UpgradeEndpoint {
 public:
  virtual ~UpgradeEndpoint() = default;
  virtual void accept(asio::ip::tcp::socket&& socket, UpgradeRequest request) = 0;
};

}  // namespace platform
