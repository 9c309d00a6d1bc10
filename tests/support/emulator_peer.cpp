/*
 * Supplies tests with what they need from the emulator and for it: its address, random account
 * names and numbers, unsigned tokens, and the codes it would have sent. Code lookups fetch a whole
 * list over HTTP and search it by address or verification ID, so they see what the emulator has
 * recorded at that moment.
 */
#include "tests/support/emulator_peer.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "platform/text/base64url.h"

namespace testing_support {

namespace {

// The body can arrive in several pieces, so each is appended. Returning a number other than the
// bytes received would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string emulatorAddress() {
  const char* address = std::getenv("AUTHSHELL_EMULATOR");
  return address != nullptr ? address : "";
}

// Eight random bytes give sixteen digits, high half first: 0xAF is written as af.
std::string randomHex() {
  unsigned char bytes[8];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  for (unsigned char b : bytes) {
    static const char* digits = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string uniqueEmail(std::string_view prefix) {
  return std::string(prefix) + "-" + randomHex() + "@example.com";
}

namespace {

// The list `name` of the emulator's project endpoint `name` (oobCodes, verificationCodes).
platform::Json emulatorList(const std::string& name) {
  const std::string url =
      "http://" + emulatorAddress() + "/emulator/v1/projects/demo-authshell/" + name;
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  // Parsing without exceptions turns an empty or broken body into a value that is not an object. A
  // failed request therefore looks like an empty list, and the lookups below answer with nothing.
  const platform::Json reply = platform::Json::parse(body, nullptr, false);
  if (!reply.is_object() || !reply.contains(name) || !reply[name].is_array()) {
    return platform::Json::array();
  }
  return reply[name];
}

}  // namespace

std::optional<platform::Json> lastOobCode(const std::string& email,
                                          const std::string& requestType) {
  std::optional<platform::Json> found;
  // The loop does not stop at a match: a later entry replaces an earlier one, so the last match in
  // the list's order is returned.
  for (const auto& code : emulatorList("oobCodes")) {
    if (code.value("email", "") == email && code.value("requestType", "") == requestType) {
      found = code;
    }
  }
  return found;
}

std::optional<std::string> verificationCodeFor(const std::string& verificationId) {
  for (const auto& code : emulatorList("verificationCodes")) {
    // Here the first match ends the search. An entry without a code gives an empty string, which
    // differs from the empty optional for an unknown ID.
    if (code.value("sessionInfo", "") == verificationId) return code.value("code", "");
  }
  return std::nullopt;
}

std::string uniquePhoneNumber() {
  // +1 555 01xx xxxx: eight random digits under a fixed prefix.
  std::string digits;
  for (const char c : randomHex()) {
    if (digits.size() == 8) break;
    // Digits stand for themselves and a to f become 0 to 5, so 7c adds 72. The sixteen hex digits
    // are more than the eight needed, so the result has full length.
    digits += static_cast<char>('0' + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                    : c - 'a') %
                                          10);
  }
  return "+1555" + digits;
}

std::string customToken(const std::string& uid, const platform::Json& claims) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The custom claims stay in their own member, apart from uid and the times, which are in seconds
  // since the epoch; the token expires 3600 seconds after it is issued.
  const platform::Json payload = {{"uid", uid},
                                  {"claims", claims},
                                  {"iat", now},
                                  {"exp", now + 3600},
                                  {"aud",
                                   "https://identitytoolkit.googleapis.com/"
                                   "google.identity.identitytoolkit.v1.IdentityToolkit"}};
  // The final dot leaves the signature part empty but keeps the three-part form of a token.
  return platform::base64Url(R"({"alg":"none","typ":"JWT"})") + "." +
         platform::base64Url(payload.dump()) + ".";
}

}  // namespace testing_support
