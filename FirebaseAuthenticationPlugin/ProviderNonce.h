// The raw nonces of the providers that bind their tokens to one (Apple, Facebook limited login):
// the alphabet they are drawn from and the hash that goes to the provider.
#pragma once

#include <string>
#include <string_view>

#include "platform/security/security.h"

namespace plugin {

// 64 characters; there is no uppercase "W".
inline constexpr std::string_view kNonceAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
static_assert(kNonceAlphabet.size() == 64);

// The program cannot go on safely without random bytes for a nonce.
[[noreturn]] void nonceGenerationFailed(int status);

// SHA-256 of the raw nonce's UTF-8 bytes as 64 lowercase hex digits.
inline std::string hashedNonce(const std::string& rawNonce) {
  return platform::sha256Hex(rawNonce);
}

}  // namespace plugin
