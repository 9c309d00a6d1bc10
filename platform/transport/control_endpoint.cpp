/*
 * Holds the process-wide table of endpoints and the reply object their handlers answer with.
 * Copies of a reply share one Pending, whose atomic flag decides which answer is sent.
 */
#include "platform/transport/control_endpoint.h"

#include <atomic>

#include "platform/bridge/logger.h"
#include "platform/json.h"

namespace platform {

struct ControlReply::Pending {
  explicit Pending(Send sendIn) : send(std::move(sendIn)) {}
  ~Pending() {
    if (!answered.exchange(true)) send({500, "The endpoint gave no answer.\n"});
  }
  Send send;
  std::atomic<bool> answered{false};
};

ControlReply::ControlReply(Send send) : pending_(std::make_shared<Pending>(std::move(send))) {}

void ControlReply::operator()(ControlAnswer answer) const {
  // exchange returns the old value, so of several threads answering at once just the one that saw
  // false sends.
  if (!pending_->answered.exchange(true)) pending_->send(std::move(answer));
}

namespace {

ControlEndpoints& registry() {
  // Built on first use, so registration works even during static initialisation.
  static ControlEndpoints endpoints;
  return endpoints;
}

}  // namespace

void registerControlEndpoint(std::string name, ControlHandler handler) {
  // A name registered again replaces the earlier handler.
  registry()[std::move(name)] = std::move(handler);
}

const ControlEndpoints& registeredControlEndpoints() { return registry(); }

ControlHandler openUrlEndpoint(std::function<void(const std::string& url)> open) {
  return [open = std::move(open)](std::string body, ControlReply reply) {
    Json request = platform::parseBoundedJson(body);
    auto url = request.is_object() ? request.find("url") : request.end();
    if (!request.is_object() || url == request.end() || !url->is_string()) {
      return reply(400, "The body must be a JSON object with \"url\" as a string.\n");
    }
    // A failure is logged and still answered with 204, which tells the caller that the URL was
    // accepted, not that it opened.
    try {
      open(url->get<std::string>());
    } catch (...) {
      Logger::shared().log("[bridge] Opening a URL into the app failed with an exception.");
    }
    reply(204);
  };
}

}  // namespace platform
