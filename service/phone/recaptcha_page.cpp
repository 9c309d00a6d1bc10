/*
 * Builds the address of the hosted reCAPTCHA page and reads the answer it sends back into the app.
 * The event ID put into the address by recaptchaPageUrl is what isRecaptchaCallback later looks
 * for, and recaptchaTokenOf then unpacks the accepted callback. The answer is nested: the
 * callback's query holds a second URL, whose own query holds the token or the error. The functions
 * keep no state between calls.
 */
#include "service/phone/recaptcha_page.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "service/errors.h"
#include "service/hosted_flow/callback_url.h"
#include "service/hosted_flow/query_items.h"

namespace service {
namespace {

// Percent-encodes a name or value, a space as "%20" and "+" as "%2B". curl allocates the result,
// so curl_free has to release it; a failed call gives an empty string.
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

std::optional<std::map<std::string, std::string>> hostedQueryOfUrl(const std::string& url) {
  // The length is tested first, so an overlong URL is never parsed.
  if (url.size() > kMaxCallbackUrlLength) return std::nullopt;
  const auto query = queryOfUrl(url);
  if (!query) return std::nullopt;
  return parseQuery(*query);
}

std::string recaptchaPageUrl(const RecaptchaPageFacts& facts) {
  std::vector<std::pair<std::string, std::string>> items = {
      {"apiKey", facts.apiKey},
      {"authType", "verifyApp"},
      {"ibi", facts.bundleIdentifier.value_or("")},
      {"v", facts.userAgent},
      {"eventId", facts.eventId},
  };
  // Exactly one of clientId and appId is sent. A client ID scheme without a client ID falls back
  // to appId.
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
  // A browser keeps the fragment out of the HTTP request, so the token reaches the page's script
  // only. It has to come after the whole query.
  if (facts.appCheckToken) url += "#fac=" + *facts.appCheckToken;
  return url;
}

bool isRecaptchaCallback(const std::string& url, const std::string& scheme,
                         const std::string& eventId) {
  return isHostedPageCallback(url, scheme, "verifyApp", eventId);
}

Outcome<std::string> recaptchaTokenOf(const std::string& callbackUrl) {
  using Result = Outcome<std::string>;
  const auto outer = hostedQueryOfUrl(callbackUrl);
  // With a deep_link_id that decodes to a URL whose query is recaptchaToken=abc, `link` is that
  // URL and the result is "abc".
  const auto link = outer ? valueOf(*outer, "deep_link_id") : std::nullopt;
  if (!link) {
    return Result::failure(
        authErrorWithReason(AuthErrorCode::kAppVerificationUserInteractionFailure,
                            "Failed to get url Components for url: " + callbackUrl));
  }
  if (const auto inner = hostedQueryOfUrl(*link)) {
    // A token wins when the link carries an error as well.
    if (auto token = valueOf(*inner, "recaptchaToken")) return Result::success(std::move(*token));
    if (const auto error = valueOf(*inner, "firebaseError")) {
      const Json parsed = platform::parseBoundedJson(*error);
      if (parsed.is_discarded()) {
        return Result::failure(internalError(std::nullopt, "firebaseError is not JSON"));
      }
      // JSON without a string code and a string message cannot be mapped and falls through to the
      // unknown error below, as does a link with neither field.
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
