// The page transport of the web bridge: an HTTP server on 127.0.0.1 that serves the bundle's
// `public/` folder, the page runtime (at /runtime/) and the page configuration (/config.json),
// accepts the page on a WebSocket at /bridge, and takes URLs opened into the app on the control
// endpoint POST /system/open-url.
//
// Only the app's own page may drive the bridge: the WebSocket must come from the server's origin
// and its first message must be a hello with the launch token, within the hello time-out. One page
// is connected at a time; a newly authenticated page replaces the previous connection, and the
// previous page's listeners go with it.
//
// Threads: the server does its network I/O on a thread of its own and hands every bridge
// operation to the main queue. Construct, start, stop and destroy it on the main queue's thread;
// the bridge must outlive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/bridge/bridge.h"
#include "platform/json.h"

namespace platform {

struct PageServerCore;  // what the main queue and the connections share
struct PageServerIo;    // the I/O thread, its io_context and the acceptor

struct PageServerOptions {
  std::filesystem::path publicDir;           // served at /
  std::filesystem::path runtimeDir;          // served at /runtime/
  std::uint16_t port = 0;                    // 0 takes a free port
  std::string token;                         // the launch token; empty draws a fresh one
  JSObject pageConfig = JSObject::object();  // served as /config.json
  // Called on the main queue with each URL posted to the control endpoint.
  std::function<void(const std::string& url)> openUrl;

  std::chrono::milliseconds helloTimeout{5000};
  std::size_t maxFrameBytes = 1 << 20;
  // Outgoing data queued for a page that does not read it; past this the page is disconnected.
  std::size_t maxQueuedBytes = 8 << 20;
  // A raw WebSocket echo at /echo, for measuring the bridge's own cost against it.
  bool echoEndpoint = false;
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
  // Disconnects the page, removes its listeners and stops the I/O thread. Idempotent.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // http://127.0.0.1:PORT/#token=TOKEN
  std::string pageUrl() const;

 private:
  std::shared_ptr<PageServerCore> core_;
  std::unique_ptr<PageServerIo> io_;
};

}  // namespace platform
