/*
 * Splits a token at its dots, decodes the middle part from base64 to JSON, and checks the claims a
 * token result needs. Both token functions go through `payloadOf`: `idTokenClaims` hands the
 * claims on unchecked, while `decodeIdToken` demands the required ones and turns any failure into
 * the malformed-token error.
 */
#include "service/id_token.h"

#include <array>

#include "service/errors.h"

namespace service {
namespace {

// A payload that is valid JSON but no object yields an empty object, so `idTokenClaims` succeeds
// without claims while `decodeIdToken` fails on the missing ones.
std::optional<Json> payloadOf(const std::string& token) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Empty parts count: "a.b." splits into three, "a.b" into two and is refused.
  if (parts.size() != 3) return std::nullopt;
  std::string payload = parts[1];
  // Maps the URL-safe alphabet to the standard one; the decoder would otherwise skip '-' and '_'
  // and give wrong bytes.
  for (char& c : payload) {
    if (c == '_') c = '/';
    if (c == '-') c = '+';
  }
  if (payload.size() % 4 != 0) payload.append(4 - payload.size() % 4, '=');
  const auto bytes = decodeBase64Lenient(payload);
  if (!bytes) return std::nullopt;
  Json parsed = Json::parse(*bytes, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed.is_object() ? parsed : Json::object();
}

// A number in quotes counts as missing.
std::optional<double> seconds(const Json& claims, const char* key) {
  const auto it = claims.find(key);
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

Error malformed(const std::string& token) {
  Error error = authError(AuthErrorCode::kMalformedJwt);
  error.userInfo["token"] = token;
  return error;
}

}  // namespace

std::optional<std::string> decodeBase64Lenient(const std::string& text) {
  static const std::array<int, 256> values = [] {
    std::array<int, 256> table{};
    table.fill(-1);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
      table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return table;
  }();
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  int symbols = 0;
  for (char c : text) {
    if (c == '=') break;
    // The cast keeps a negative char from indexing before the table.
    const int value = values[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    // At most 12 bits are pending, so bits shifted out at the top are already written. "TWE="
    // gives 19, 22 and 4: 'M' after the second symbol, 'a' after the third, and the last 2 bits
    // are dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  // A single symbol beyond the groups of four holds 6 bits, less than a byte.
  if (symbols % 4 == 1) return std::nullopt;
  return out;
}

std::optional<Json> idTokenClaims(const std::string& token) { return payloadOf(token); }

Outcome<AuthTokenResult> decodeIdToken(const std::string& token) {
  const auto claims = payloadOf(token);
  if (!claims) return Outcome<AuthTokenResult>::failure(malformed(token));
  const auto expiration = seconds(*claims, "exp");
  const auto auth = seconds(*claims, "auth_time");
  const auto issuedAt = seconds(*claims, "iat");
  const auto firebase = claims->find("firebase");
  if (!expiration || !auth || !issuedAt || firebase == claims->end() || !firebase->is_object()) {
    return Outcome<AuthTokenResult>::failure(malformed(token));
  }
  const auto provider = firebase->find("sign_in_provider");
  if (provider == firebase->end() || !provider->is_string()) {
    return Outcome<AuthTokenResult>::failure(malformed(token));
  }
  AuthTokenResult result;
  result.token = token;
  result.expirationDate = *expiration;
  result.authDate = *auth;
  result.issuedAtDate = *issuedAt;
  result.signInProvider = provider->get<std::string>();
  // The second factor may be absent, but one that is present and no string, null included, fails
  // the whole token.
  const auto secondFactor = firebase->find("sign_in_second_factor");
  if (secondFactor != firebase->end()) {
    if (!secondFactor->is_string()) return Outcome<AuthTokenResult>::failure(malformed(token));
    result.signInSecondFactor = secondFactor->get<std::string>();
  }
  result.claims = *claims;
  return Outcome<AuthTokenResult>::success(std::move(result));
}

}  // namespace service
