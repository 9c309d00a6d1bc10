#include "service/phone/recaptcha_page.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "service/errors.h"

namespace service {
namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

CurlUrl parseUrl(const std::string& text) {
  CurlUrl url(curl_url(), curl_url_cleanup);
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return CurlUrl(nullptr, curl_url_cleanup);
  }
  return url;
}

std::optional<std::string> partOf(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string percentDecoded(std::string text) {
  std::replace(text.begin(), text.end(), '+', ' ');
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return {};
    }
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string queryEscape(const std::string& text) {
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

std::optional<std::string> valueOf(const std::map<std::string, std::string>& query,
                                   const char* name) {
  const auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::map<std::string, std::string> hostedQueryOf(const std::string& query) {
  std::map<std::string, std::string> parameters;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const std::string part =
        query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      const auto equals = part.find('=');
      const std::string name = percentDecoded(part.substr(0, equals));
      const std::string value =
          equals == std::string::npos ? std::string() : percentDecoded(part.substr(equals + 1));
      parameters.emplace(name, value);  // the first occurrence wins
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return parameters;
}

std::optional<std::map<std::string, std::string>> hostedQueryOfUrl(const std::string& url) {
  const auto parsed = parseUrl(url);
  if (!parsed) return std::nullopt;
  return hostedQueryOf(partOf(parsed.get(), CURLUPART_QUERY).value_or(""));
}

std::string randomEventId() {
  std::string id;
  while (id.size() < 10) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) continue;
    if (byte >= 26 * 9) continue;  // keeps the letters uniform
    id += static_cast<char>('A' + byte % 26);
  }
  return id;
}

std::string recaptchaPageUrl(const RecaptchaPageFacts& facts) {
  std::vector<std::pair<std::string, std::string>> items = {
      {"apiKey", facts.apiKey},
      {"authType", "verifyApp"},
      {"ibi", facts.bundleIdentifier.value_or("")},
      {"v", facts.userAgent},
      {"eventId", facts.eventId},
  };
  if (facts.scheme.usingClientIdScheme && facts.clientId) {
    items.emplace_back("clientId", *facts.clientId);
  } else {
    items.emplace_back("appId", facts.appId);
  }
  if (facts.languageCode) items.emplace_back("hl", *facts.languageCode);
  std::string url = "https://" + facts.authDomain + "/__/auth/handler?";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) url += '&';
    url += queryEscape(items[i].first) + '=' + queryEscape(items[i].second);
  }
  if (facts.appCheckToken) url += "#fac=" + *facts.appCheckToken;
  return url;
}

bool isRecaptchaCallback(const std::string& url, const std::string& scheme,
                         const std::string& eventId) {
  const auto end = url.find_first_of("?#");
  std::string base = url.substr(0, end);
  const std::string expected = scheme + "://firebaseauth/link";
  if (base.size() != expected.size() ||
      !std::equal(base.begin(), base.end(), expected.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      })) {
    return false;
  }
  const auto outer = hostedQueryOfUrl(url);
  if (!outer) return false;
  const auto link = valueOf(*outer, "deep_link_id");
  if (!link) return false;
  const auto inner = hostedQueryOfUrl(*link);
  return inner && valueOf(*inner, "authType") == "verifyApp" &&
         valueOf(*inner, "eventId") == eventId;
}

Outcome<std::string> recaptchaTokenOf(const std::string& callbackUrl) {
  using Result = Outcome<std::string>;
  const auto outer = hostedQueryOfUrl(callbackUrl);
  const auto link = outer ? valueOf(*outer, "deep_link_id") : std::nullopt;
  if (!link) {
    return Result::failure(
        authErrorWithReason(AuthErrorCode::kAppVerificationUserInteractionFailure,
                            "Failed to get url Components for url: " + callbackUrl));
  }
  if (const auto inner = hostedQueryOfUrl(*link)) {
    if (auto token = valueOf(*inner, "recaptchaToken")) return Result::success(std::move(*token));
    if (const auto error = valueOf(*inner, "firebaseError")) {
      const Json parsed = Json::parse(*error, nullptr, /*allow_exceptions=*/false);
      if (parsed.is_discarded()) {
        return Result::failure(internalError(std::nullopt, "firebaseError is not JSON"));
      }
      if (parsed.is_object() && parsed.contains("code") && parsed["code"].is_string() &&
          parsed.contains("message") && parsed["message"].is_string()) {
        return Result::failure(mapWebSignInError(parsed["code"].get<std::string>(),
                                                 parsed["message"].get<std::string>()));
      }
    }
  }
  return Result::failure(
      authErrorWithReason(AuthErrorCode::kAppVerificationUserInteractionFailure,
                          "An unknown error occurred with the following response: " + *link));
}

}  // namespace service
