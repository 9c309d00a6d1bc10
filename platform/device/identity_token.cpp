#include "platform/device/identity_token.h"

#include <openssl/evp.h>

#include <chrono>

namespace platform {

std::string base64Url(std::string_view bytes) {
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  for (char& c : encoded) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return encoded;
}

std::string unsignedIdentityToken(const IdentityClaims& claims) {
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
  return base64Url(header.dump()) + "." + base64Url(payload.dump()) + ".";
}

}  // namespace platform
