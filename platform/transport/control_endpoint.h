// Control endpoints: `POST /system/<name>` on the page server, for tools that drive the running
// app (open a URL into it, replace the device profile, deliver a push). The server checks the
// launch token (as a bearer token) and answers on loopback only; the endpoint's handler gets the
// request body and answers with a status and an optional message, at once or later.
//
// The app adds its endpoints with `registerControlEndpoint` before the page is served; tests hand
// them to the page server in its options.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

struct ControlAnswer {
  unsigned status = 204;
  std::string message;  // sent as text/plain when not empty (never with 204)
};

// Answers one control request; copies share the request. The first answer is sent, later ones are
// dropped; when the last copy goes unanswered the request gets 500. Callable from any thread.
class ControlReply {
 public:
  using Send = std::function<void(ControlAnswer)>;
  explicit ControlReply(Send send);

  void operator()(ControlAnswer answer) const;
  void operator()(unsigned status, std::string message = {}) const {
    (*this)(ControlAnswer{status, std::move(message)});
  }

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

// Runs on the main queue with the request body (at most 64 KiB).
using ControlHandler = std::function<void(std::string body, ControlReply reply)>;
// By name: the endpoint `name` answers at /system/<name>.
using ControlEndpoints = std::map<std::string, ControlHandler>;

// Adds an endpoint to every page server the app starts from now on (main thread, at start-up).
void registerControlEndpoint(std::string name, ControlHandler handler);
const ControlEndpoints& registeredControlEndpoints();

// POST /system/open-url with {"url":URL}: hands URL to `open`.
ControlHandler openUrlEndpoint(std::function<void(const std::string& url)> open);

}  // namespace platform
