// URL-safe base64 without padding, the encoding of token parts. Uses the standard library only,
// so the benchmarks compile it too without the test support library.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// URL-safe base64 without padding.
std::string base64UrlEncode(std::string_view bytes);

}  // namespace testing_support
