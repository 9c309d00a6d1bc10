// What the page server's connections share: the options, the launch token and the page's origin,
// the dispatcher and the list of open connections. Main queue only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/transport/bridge_dispatcher.h"
#include "platform/transport/page_connections.h"
#include "platform/transport/page_server.h"

namespace platform {

struct PageServerState {
  PageServerState(Bridge& bridge, PageServerOptions optionsIn)
      : options(std::move(optionsIn)), dispatcher(bridge, options.messageTypes, options.pageReady) {}

  const PageServerOptions options;
  BridgeDispatcher dispatcher;
  PageConnections connections;
  std::string token;
  std::string origin;  // the page's own origin, "http://127.0.0.1:PORT"
  std::uint16_t port = 0;
  bool stopped = false;
  Bridge::ListenerOwner nextOwner = 1;
};

}  // namespace platform
