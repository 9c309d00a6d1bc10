/*
 * Builds a handler that parses a posted body, offers it to the callback and replies once on each
 * path, with success sent after the callback has returned true.
 */
#include "platform/notifications/push_endpoint.h"

namespace platform {

ControlHandler pushEndpoint(std::function<bool(const Json& userInfo)> deliver) {
  return [deliver = std::move(deliver)](std::string body, ControlReply reply) {
    const Json userInfo = platform::parseBoundedJson(body);
    if (!userInfo.is_object()) {
      return reply(400, "The body must be a JSON object: the notification's dictionary.\n");
    }
    if (!deliver(userInfo)) return reply(409, "The app does not handle remote notifications.\n");
    reply(204);
  };
}

}  // namespace platform
