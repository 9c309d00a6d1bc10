// `POST /system/push`: delivers a silent push into the running app. The body is the
// notification's JSON dictionary; the answer is 204 once `deliver` (the application delegate's
// remote-notification handling) has taken it, 400 with a message for a body that is not a JSON
// object, and 409 when the app does not handle remote notifications.
#pragma once

#include <functional>

#include "platform/json.h"
#include "platform/transport/control_endpoint.h"

namespace platform {

ControlHandler pushEndpoint(std::function<bool(const Json& userInfo)> deliver);

}  // namespace platform
