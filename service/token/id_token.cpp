/*
 * Reads the claims out of a token's middle part without checking the signature. decodeIdToken cuts
 * the part out, converts it to the standard base64 alphabet, decodes it, parses the bytes as JSON
 * and then picks out the required claims. Each step runs only if the one before it succeeded, and
 * every failure ends in the same malformed-token error. The decoder works from a lookup table
 * built at compile time.
 */
#include "service/token/id_token.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "service/token/token_errors.h"

namespace service {

namespace {

// Both markers are negative so that they cannot collide with the real values 0 to 63.
constexpr std::int8_t kNotInAlphabet = -1;
constexpr std::int8_t kPadding = -2;

// All 256 byte values get an entry, so a lookup by unsigned char cannot run out of bounds. "-" and
// "_" stay outside the alphabet: URL-safe text must be converted first, or the decoder would drop
// those characters and shift the bits after them.
constexpr std::array<std::int8_t, 256> base64Values() {
  std::array<std::int8_t, 256> values{};
  values.fill(kNotInAlphabet);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  values['='] = kPadding;
  return values;
}

constexpr auto kBase64Values = base64Values();

// A number written as a JSON string counts as missing; integers are converted to double.
std::optional<double> numberMember(const Json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

}  // namespace

std::string standardBase64FromUrlSafe(std::string_view part) {
  std::string text(part);
  std::replace(text.begin(), text.end(), '_', '/');
  std::replace(text.begin(), text.end(), '-', '+');
  // "-_8" becomes "+/8=". A length one over a multiple of 4 gets three "=", which the decoder then
  // refuses.
  if (const std::size_t remainder = text.size() % 4; remainder != 0) {
    text.append(4 - remainder, '=');
  }
  return text;
}

std::optional<std::string> decodeBase64SkippingUnknown(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  std::size_t dataCount = 0;
  std::size_t paddingCount = 0;
  for (const char c : text) {
    const std::int8_t value = kBase64Values[static_cast<unsigned char>(c)];
    // Skipped characters do not count towards the groups of four, so a line break inside the text
    // does no harm.
    if (value == kNotInAlphabet) continue;
    if (value == kPadding) {
      ++paddingCount;
      continue;
    }
    if (paddingCount > 0) return std::nullopt;  // data after the padding
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    // Four characters of 6 bits fill 24 bits, which leave as three bytes, highest first.
    if (++dataCount % 4 == 0) {
      bytes.push_back(static_cast<char>((bits >> 16) & 0xFF));
      bytes.push_back(static_cast<char>((bits >> 8) & 0xFF));
      bytes.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
    }
  }
  if (paddingCount > 2) return std::nullopt;
  // Handles the last, incomplete group; padding may be missing altogether. "QQ" holds 12 bits, 16
  // * 64 + 16 = 1040, and 1040 >> 4 is 65, "A". Three characters hold 18 bits and give two bytes,
  // so "QUI" decodes to "AB". The spare low bits are dropped.
  switch (dataCount % 4) {
    case 1:  // six bits cannot make a byte
      return std::nullopt;
    case 2:
      bytes.push_back(static_cast<char>((bits >> 4) & 0xFF));
      break;
    case 3:
      bytes.push_back(static_cast<char>((bits >> 10) & 0xFF));
      bytes.push_back(static_cast<char>((bits >> 2) & 0xFF));
      break;
    default:
      break;
  }
  return bytes;
}

Outcome<AuthTokenResult> decodeIdToken(const std::string& token) {
  const auto malformed = [&token] {
    return Outcome<AuthTokenResult>::failure(malformedTokenError(token));
  };

  // Exactly three parts: header, claims, signature.
  if (std::count(token.begin(), token.end(), '.') != 2) return malformed();
  // Both searches must succeed, as exactly two dots were counted. In "aa.bbb.c" they are at 2 and
  // 6, so the payload is the 3 characters from 3. The view borrows from token and makes no copy.
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  const std::string_view payload = std::string_view(token).substr(first + 1, second - first - 1);

  const auto bytes = decodeBase64SkippingUnknown(standardBase64FromUrlSafe(payload));
  if (!bytes) return malformed();
  Json parsed = platform::parseBoundedJson(*bytes);
  if (parsed.is_discarded()) return malformed();
  // Any JSON value is read; only an object has claims.
  Json claims = parsed.is_object() ? std::move(parsed) : Json::object();

  const auto expiration = numberMember(claims, "exp");
  const auto authTime = numberMember(claims, "auth_time");
  const auto issuedAt = numberMember(claims, "iat");
  // A payload that was not an object arrives here as an empty one and so fails on the missing
  // times.
  if (!expiration || !authTime || !issuedAt) return malformed();

  const auto firebase = claims.find("firebase");
  if (firebase == claims.end() || !firebase->is_object()) return malformed();
  const auto provider = firebase->find("sign_in_provider");
  if (provider == firebase->end() || !provider->is_string()) return malformed();
  // Stays empty when the claim is absent or null; any other type that is not a string makes the
  // whole token malformed.
  std::string secondFactor;
  if (const auto factor = firebase->find("sign_in_second_factor");
      factor != firebase->end() && !factor->is_null()) {
    if (!factor->is_string()) return malformed();
    secondFactor = factor->get<std::string>();
  }

  AuthTokenResult result;
  result.token = token;
  result.expirationDate = *expiration;
  result.authDate = *authTime;
  result.issuedAtDate = *issuedAt;
  result.signInProvider = provider->get<std::string>();
  result.signInSecondFactor = std::move(secondFactor);
  // Must come after the provider is read: that iterator points into claims, which is emptied by
  // the move.
  result.claims = std::move(claims);
  return Outcome<AuthTokenResult>::success(std::move(result));
}

}  // namespace service
