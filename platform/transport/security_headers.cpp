/*
 * Builds the content security policy, whose WebSocket source names the port because it must match
 * the address the server listens on.
 */
#include "platform/transport/security_headers.h"

namespace platform {

std::string contentSecurityPolicy(std::uint16_t port) {
  return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self' ws://127.0.0.1:" +
         std::to_string(port) +
         "; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace platform
