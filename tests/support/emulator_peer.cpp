#include "tests/support/emulator_peer.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/base64url.h"

namespace testing_support {

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string emulatorAddress() {
  const char* address = std::getenv("AUTHSHELL_EMULATOR");
  return address != nullptr ? address : "";
}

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

std::optional<platform::Json> lastOobCode(const std::string& email,
                                          const std::string& requestType) {
  const std::string url =
      "http://" + emulatorAddress() + "/emulator/v1/projects/demo-authshell/oobCodes";
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  const platform::Json reply = platform::Json::parse(body, nullptr, false);
  if (!reply.is_object() || !reply.contains("oobCodes")) return std::nullopt;
  std::optional<platform::Json> found;
  for (const auto& code : reply["oobCodes"]) {
    if (code.value("email", "") == email && code.value("requestType", "") == requestType) {
      found = code;
    }
  }
  return found;
}

std::string customToken(const std::string& uid, const platform::Json& claims) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const platform::Json payload = {{"uid", uid},
                                  {"claims", claims},
                                  {"iat", now},
                                  {"exp", now + 3600},
                                  {"aud",
                                   "https://identitytoolkit.googleapis.com/"
                                   "google.identity.identitytoolkit.v1.IdentityToolkit"}};
  return base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + base64UrlEncode(payload.dump()) +
         ".";
}

}  // namespace testing_support
