// URL-safe base64 without padding: the encoding of the parts of a JSON web token.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Base64 with "-" and "_" in place of "+" and "/", and no padding.
std::string base64Url(std::string_view bytes);

}  // namespace platform
