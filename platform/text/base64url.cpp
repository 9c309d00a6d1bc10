/*
 * Encodes with OpenSSL, then drops the padding and swaps the two characters that are not URL-safe,
 * all in one buffer.
 */
#include "platform/text/base64url.h"

#include <openssl/evp.h>

namespace platform {

std::string base64Url(std::string_view bytes) {
  // Four characters per group of three bytes begun: 4 bytes give 4 * ((4 + 2) / 3) = 8. The
  // encoder's closing NUL lands on the string's own terminator.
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

}  // namespace platform
