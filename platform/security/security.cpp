/*
 * Supplies random bytes, SHA-256 digests and their hex forms on top of OpenSSL. Random requests,
 * `randomHex` included, go through `secRandomCopyBytes`, which prefers an installed source and
 * otherwise uses `RAND_bytes`.
 */
#include "platform/security/security.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex& sourceMutex() {
  static std::mutex mutex;
  return mutex;
}

// Built on first use, so it is ready even for a call made during another file's static
// initialization.
RandomSource& sourceSlot() {
  static RandomSource source;
  return source;
}

// The status the system reports when it cannot produce random bytes.
constexpr int kRandomFailure = -25291;

}  // namespace

int secRandomCopyBytes(std::size_t count, std::uint8_t* bytes) {
  {
    std::lock_guard lock(sourceMutex());
    // The source runs with the lock held, so it must not call `secRandomCopyBytes` or
    // `setRandomSourceForTesting` itself.
    if (sourceSlot()) return sourceSlot()(count, bytes);
  }
  // `RAND_bytes` takes an int, so a count that would not survive the cast is refused.
  if (count > static_cast<std::size_t>(INT_MAX)) return kRandomFailure;
  return RAND_bytes(bytes, static_cast<int>(count)) == 1 ? 0 : kRandomFailure;
}

void setRandomSourceForTesting(RandomSource source) {
  std::lock_guard lock(sourceMutex());
  sourceSlot() = std::move(source);
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256Hex(std::string_view data) {
  std::string hex;
  char pair[3];
  for (std::uint8_t byte : sha256(data)) {
    // Zero padding keeps two digits per byte: 10 gives "0a", not "a".
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::string randomHex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (secRandomCopyBytes(count, bytes.data()) != 0) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : bytes) {
    // High half first: 0xa7 gives 'a', then '7'.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace platform
