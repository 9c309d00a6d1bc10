// The bridge's value conversion: what a native value becomes on its way to the page. The page
// receives JSON, so binary data and numbers that are not finite have no page form; a value holding
// one anywhere inside it cannot be carried.
#pragma once

#include <optional>

#include "platform/json.h"

namespace platform {

// The page form of `value`, or nothing when `value` or anything inside it cannot be carried. Object
// keys keep the order `value` gives them.
std::optional<JSObject> toBridgeValue(const Json& value);

}  // namespace platform
