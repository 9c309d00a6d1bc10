/*
 * Draws the random letters of a flow's two identifiers and hashes the session ID, with OpenSSL
 * supplying both the random bytes and the digest. A failing random source is passed up as nothing,
 * so a caller gets both identifiers or neither.
 */
#include "service/hosted_flow/flow_identifiers.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace service {

std::optional<std::string> randomUppercaseLetters(std::size_t count) {
  constexpr unsigned kLetters = 26;
  // Bytes at or above the largest multiple of 26 are drawn again, so every letter is as likely.
  constexpr unsigned kLimit = 256 - 256 % kLetters;
  std::string letters;
  // A count of zero returns an empty string without drawing any bytes.
  while (letters.size() < count) {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    for (unsigned char byte : bytes) {
      // 256 % 26 is 22, so the limit is 234: byte 233 gives "Z" (233 % 26 is 25), while 234 to 255
      // are skipped. Once the count is reached, the rest of the block is passed over.
      if (byte >= kLimit || letters.size() == count) continue;
      letters += static_cast<char>('A' + byte % kLetters);
    }
  }
  return letters;
}

std::optional<FlowIdentifiers> drawFlowIdentifiers() {
  constexpr std::size_t kLength = 10;
  auto eventId = randomUppercaseLetters(kLength);
  auto sessionId = randomUppercaseLetters(kLength);
  if (!eventId || !sessionId) return std::nullopt;
  return FlowIdentifiers{std::move(*eventId), std::move(*sessionId)};
}

std::string hashedSessionId(std::string_view sessionId) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(sessionId.data(), sessionId.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0x3f is written as "3f".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace service
