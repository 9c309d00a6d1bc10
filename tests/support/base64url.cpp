/*
 * Turns three bytes at a time into four characters of six bits each, then writes a shorter group
 * for one or two leftover bytes, without padding.
 */
#include "tests/support/base64url.h"

namespace testing_support {

std::string base64UrlEncode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t i = 0;
  // Adding to i instead of subtracting from the size avoids unsigned wrap-around for inputs under
  // three bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended into the neighbouring bits.
    const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    // Takes the highest six bits first: the bytes of Man give TWFu.
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(value >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and two give three: M becomes TQ and Ma becomes TWE.
  if (rest > 0) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(value >> 18) & 63];
    text += kAlphabet[(value >> 12) & 63];
    if (rest == 2) text += kAlphabet[(value >> 6) & 63];
  }
  return text;
}

}  // namespace testing_support
