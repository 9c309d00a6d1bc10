#include "platform/device/device_endpoint.h"

#include <variant>

#include "platform/device/device_profile.h"

namespace platform {

ControlReply replaceDeviceProfile(std::string_view body) {
  auto parsed = parseDeviceProfile(body);
  if (auto* problem = std::get_if<std::string>(&parsed)) return {400, *problem + "\n"};
  DeviceProfile::setCurrent(std::move(std::get<DeviceProfile>(parsed)));
  return {204, {}};
}

}  // namespace platform
