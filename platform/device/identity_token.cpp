/*
 * Builds the token as two JSON objects, each dumped and base64url encoded, then joined with dots.
 */
#include "platform/device/identity_token.h"

#include <chrono>

namespace platform {

std::string unsignedIdentityToken(const IdentityClaims& claims) {
  // JWT times count whole seconds since the epoch: an "iat" of 1700000000 gives an "exp" of
  // 1700003600.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  JSObject payload = {{"iss", claims.issuer},
                      {"aud", claims.audience},
                      {"sub", claims.subject},
                      {"email", claims.email},
                      {"email_verified", claims.emailVerified},
                      {"name", claims.name},
                      {"iat", now},
                      {"exp", now + 3600}};
  if (!claims.nonce.empty()) payload["nonce"] = claims.nonce;
  const JSObject header = {{"alg", "none"}, {"typ", "JWT"}};
  // The final dot leaves the signature part empty but keeps the three-part form.
  return base64Url(header.dump()) + "." + base64Url(payload.dump()) + ".";
}

}  // namespace platform
