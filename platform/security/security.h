// Stand-ins for the system's random source and digest: secure random bytes with a status (0 on
// success), and SHA-256. Tests may replace the random source to script the bytes it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Fills `count` bytes at `bytes` from OpenSSL's generator. Returns 0, or a non-zero status when
// the generator fails.
int secRandomCopyBytes(std::size_t count, std::uint8_t* bytes);

using RandomSource = std::function<int(std::size_t count, std::uint8_t* bytes)>;
// Replaces the random source (an empty function restores the system's).
void setRandomSourceForTesting(RandomSource source);

std::array<std::uint8_t, 32> sha256(std::string_view data);
// SHA-256 of `data` as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view data);

// `count` random bytes as 2 * `count` lowercase hex digits; empty when the source fails.
std::string randomHex(std::size_t count);

}  // namespace platform
