// The control endpoint POST /system/device: the body is the whole new device profile. A valid one
// replaces the profile in effect (204); anything else is answered 400 with a message and the
// previous profile stays.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct ControlReply {
  int status = 204;
  std::string text;  // the body of a refusal
};

ControlReply replaceDeviceProfile(std::string_view body);

}  // namespace platform
