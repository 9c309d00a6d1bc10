// A raw WebSocket echo on the page server (at /echo): the yardstick of the round-trip benchmark,
// with the same sockets, executor and framing as the bridge but none of its work.
#pragma once

#include "platform/transport/upgrade_endpoint.h"

namespace bench {

class EchoEndpoint : public platform::UpgradeEndpoint {
 public:
  void accept(platform::asio::ip::tcp::socket&& socket, platform::UpgradeRequest request) override;
};

}  // namespace bench
