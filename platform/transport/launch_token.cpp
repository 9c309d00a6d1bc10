/*
 * Draws the per-start secret, derives keyed proofs from it and compares presented values with it,
 * handing secrets and proofs out as hex while hashing works on raw 32-byte digests.
 */
#include "platform/transport/launch_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

namespace platform {

namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view text) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string hex(const Digest& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // High nibble first, so the byte 0xa5 becomes "a5".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

}  // namespace

std::optional<std::string> newLaunchToken() {
  Digest bytes{};
  // Anything but 1 means the bytes are not random, and the zeros in the array must not become a
  // token.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  std::string token = hex(bytes);
  // A plain fill of a local about to die could be optimised away; this wipe is not.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return token;
}

std::string tokenProof(std::string_view token, std::string_view challenge) {
  Digest mac{};
  unsigned int length = 0;
  // The token is the key and the challenge the message; swapping them gives another proof.
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac.data(),
       &length);
  return hex(mac);
}

bool tokensEqual(std::string_view presented, std::string_view expected) {
  // Hashing first gives both sides the same length, so neither the length nor the first
  // differing byte shows in the time taken.
  const Digest a = sha256(presented);
  const Digest b = sha256(expected);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform
