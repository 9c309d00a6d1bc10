// The page server's open connections (HTTP and WebSocket), so that stopping the server closes all
// of them. Main queue only.
#pragma once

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
  void add(std::weak_ptr<PageConnection> connection);
  void closeAll();

 private:
  std::list<std::weak_ptr<PageConnection>> open_;
};

}  // namespace platform
