// The headers every answer of the page server carries: no content sniffing, and a content
// security policy that lets the page load its own scripts, styles and images, fetch from its own
// origin and open the bridge's WebSocket, and nothing else (no inline script, no other site, no
// framing by another page).
#pragma once

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

namespace platform {

std::string contentSecurityPolicy(std::uint16_t port);

inline void addSecurityHeaders(boost::beast::http::fields& fields, const std::string& policy) {
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("Content-Security-Policy", policy);
}

}  // namespace platform
