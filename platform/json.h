// JSON value types shared by the bridge, the plugin and the client. Page objects keep their key
// order (`JSObject`), because the order of writes is part of what the page receives.
#pragma once

#include <nlohmann/json.hpp>

namespace platform {
using Json = nlohmann::json;
using JSObject = nlohmann::ordered_json;
}  // namespace platform
