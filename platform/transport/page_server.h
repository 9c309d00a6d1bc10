// The page transport of the web bridge: an HTTP server on 127.0.0.1 that serves the bundle's
// `public/` folder, the page runtime (at /runtime/) and the page configuration (/config.json),
// accepts the page on a WebSocket at /bridge, and answers the app's control endpoints at
// POST /system/<name>.
//
// Only the app's own page may drive the bridge: the WebSocket must come from the server's origin
// and its first message must be a hello with the launch token, within the hello time-out. One page
// is connected at a time; a newly authenticated page replaces the previous connection, and the
// previous page's listeners go with it.
//
// Threads: the sockets run on the main queue, so a page call reaches its plugin and an answer
// given at once leaves without a thread hand-off. Construct, start, stop and destroy the server on
// the main queue's thread; the bridge must outlive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/bridge/bridge.h"
#include "platform/json.h"
#include "platform/transport/control_endpoint.h"
#include "platform/transport/page_message_type.h"

namespace platform {

struct PageServerState;
class PageAcceptor;
class UpgradeEndpoint;

struct PageServerOptions {
  std::filesystem::path publicDir;           // served at /
  std::filesystem::path runtimeDir;          // served at /runtime/
  std::uint16_t port = 0;                    // 0 takes a free port
  std::string token;                         // the launch token; empty draws a fresh one
  JSObject pageConfig = JSObject::object();  // served as /config.json
  ControlEndpoints controlEndpoints;         // POST /system/<name>
  PageMessageTypes messageTypes;             // page messages beside the bridge's own
  std::function<void()> pageReady;           // after each new page was sent `ready`
  // WebSocket addresses beside /bridge, by path (e.g. the benchmark's raw echo).
  std::map<std::string, std::shared_ptr<UpgradeEndpoint>> webSockets;

  std::chrono::milliseconds helloTimeout{5000};
  std::size_t maxFrameBytes = 1 << 20;
  // Outgoing data queued for a page that does not read it; past this the page is disconnected.
  std::size_t maxQueuedBytes = 8 << 20;
};

class PageServer {
 public:
  PageServer(Bridge& bridge, PageServerOptions options);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds 127.0.0.1 and starts serving. False (with a log line) when the port cannot be bound or
  // no token could be drawn.
  bool start();
  // Disconnects the page, removes its listeners and closes every connection. Idempotent.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // http://127.0.0.1:PORT/#token=TOKEN
  std::string pageUrl() const;
  // Sends a frame to the connected page (main queue); false when no page is connected.
  bool sendToPage(std::string frame);

 private:
  std::shared_ptr<PageServerState> state_;
  std::shared_ptr<PageAcceptor> acceptor_;
};

}  // namespace platform
