// The control endpoint POST /system/device: the body is the whole new device profile. A valid one
// replaces the profile in effect (204); anything else is answered 400 with a message and the
// previous profile stays.
#pragma once

#include "platform/transport/control_endpoint.h"

namespace platform {

ControlHandler deviceProfileEndpoint();

}  // namespace platform
