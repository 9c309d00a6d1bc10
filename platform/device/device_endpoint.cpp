#include "platform/device/device_endpoint.h"

#include <variant>

#include "platform/device/device_profile.h"

namespace platform {

ControlHandler deviceProfileEndpoint() {
  return [](std::string body, ControlReply reply) {
    auto parsed = parseDeviceProfile(body);
    if (auto* problem = std::get_if<std::string>(&parsed)) return reply(400, *problem + "\n");
    DeviceProfile::setCurrent(std::move(std::get<DeviceProfile>(parsed)));
    reply(204);
  };
}

}  // namespace platform
