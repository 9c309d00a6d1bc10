// The page server's open connections (HTTP and WebSocket): stopping the server closes all of
// them, and connections that have not proven the launch token (every HTTP connection, and a
// WebSocket before its hello) are capped: past the cap the oldest of them is shed, so a flood of
// idle or stalled connections never locks the page out. Main queue only.
#pragma once

#include <cstddef>
#include <list>
#include <memory>

namespace platform {

// One connection of the page server.
class PageConnection {
 public:
  virtual ~PageConnection() = default;
  // Closes the socket at once; pending operations end with an error.
  virtual void shutDown() = 0;
};

class PageConnections {
 public:
  explicit PageConnections(std::size_t maxUnproven) : maxUnproven_(maxUnproven) {}

  // A connection that has not proven the token yet; may shed the oldest such connection.
  void addUnproven(const std::shared_ptr<PageConnection>& connection);
  // The connection said a good hello: it no longer counts against the cap.
  void proven(const std::shared_ptr<PageConnection>& connection);
  void closeAll();
  std::size_t unprovenCount();

 private:
  void forgetClosed();

  const std::size_t maxUnproven_;
  std::list<std::weak_ptr<PageConnection>> unproven_;  // oldest first
  std::list<std::weak_ptr<PageConnection>> proven_;
  bool loggedShedding_ = false;
};

}  // namespace platform
