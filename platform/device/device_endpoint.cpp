/*
 * Parses the body first and swaps the process-wide profile only when parsing succeeded, so other
 * readers never meet a half-read one.
 */
#include "platform/device/device_endpoint.h"

#include <variant>

#include "platform/device/device_profile.h"

namespace platform {

ControlHandler deviceProfileEndpoint() {
  return [](std::string body, ControlReply reply) {
    auto parsed = parseDeviceProfile(body);
    if (!parsed) return reply(400, parsed.error() + "\n");
    DeviceProfile::setCurrent(std::move(*parsed));
    reply(204);
  };
}

}  // namespace platform
