/*
 * Recognises the URL that ends a hosted page and takes the result out of it. Both entry points
 * unwrap two layers: the outer query is parsed, its "deep_link_id" comes out with one layer of
 * escapes removed, and that text is read as a URL whose own query holds the values. Matching
 * demands both layers, while parsing checks neither scheme nor event ID, so a URL should be
 * matched before it is parsed.
 */
#include "service/hosted_flow/callback_url.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "service/errors.h"
#include "service/hosted_flow/query_items.h"

namespace service {
namespace {

using Parameters = std::map<std::string, std::string>;

// Nesting beyond this depth in the page's error object is dropped while parsing.
constexpr int kMaxErrorDepth = 8;

bool equalWithoutCase(std::string_view a, std::string_view b) {
  // With both ends given, ranges of different length compare unequal. The unsigned char parameters
  // keep std::tolower within the values it is defined for.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::optional<Parameters> queryParametersOf(const std::string& url) {
  auto query = queryOfUrl(url);
  // Nothing means the text is not a URL; a URL without a query gives an empty map instead.
  if (!query) return std::nullopt;
  return parseQuery(*query);
}

std::optional<std::string> valueOf(const Parameters& parameters, const char* name) {
  const auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

std::string stringMember(const Json& object, const char* key, const char* fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

bool isHostedPageCallback(const std::string& url, const std::string& callbackScheme,
                          const std::string& authType, const std::string& eventId) {
  if (url.size() > kMaxCallbackUrlLength) return false;
  const std::string_view base = std::string_view(url).substr(0, url.find_first_of("?#"));
  // Scheme and host are compared as URLs compare them, the path exactly.
  const std::string origin = callbackScheme + "://firebaseauth";
  if (base.size() != origin.size() + 5 ||
      !equalWithoutCase(base.substr(0, origin.size()), origin) ||
      base.substr(origin.size()) != "/link") {
    return false;
  }
  const auto outer = queryParametersOf(url);
  const auto deepLink = outer ? valueOf(*outer, "deep_link_id") : std::nullopt;
  const auto inner = deepLink ? queryParametersOf(*deepLink) : std::nullopt;
  // A missing parameter is an empty optional, which equals no string, not even an empty one.
  return inner && valueOf(*inner, "authType") == authType && valueOf(*inner, "eventId") == eventId;
}

Outcome<std::string> parseHostedPageCallback(const std::string& url) {
  // An unreadable URL becomes an empty map and so ends in the "unparsable firebaseError" failure
  // below.
  Parameters query = queryParametersOf(url).value_or(Parameters{});
  if (const auto deepLink = valueOf(query, "deep_link_id")) {
    if (auto inner = queryParametersOf(*deepLink)) {
      if (auto link = valueOf(*inner, "link"))
        return Outcome<std::string>::success(std::move(*link));
      // From here the inner query alone is searched for the error. The outer one is used only when
      // "deep_link_id" is absent or is not a URL.
      query = std::move(*inner);
    }
  }
  const auto reported = valueOf(query, "firebaseError");
  if (!reported) {
    return Outcome<std::string>::failure(
        authErrorWithReason(AuthErrorCode::kWebSignInUserInteractionFailure,
                            "SignIn failed with unparsable firebaseError"));
  }
  const auto limitDepth = [](int depth, Json::parse_event_t, Json&) {
    return depth <= kMaxErrorDepth;
  };
  // Without exceptions, malformed text yields a discarded value, which is not an object and so
  // takes the same branch as valid JSON of another type.
  const Json error = Json::parse(*reported, limitDepth, /*allow_exceptions=*/false);
  if (!error.is_object()) {
    return Outcome<std::string>::failure(
        internalError(std::nullopt, "The hosted page's firebaseError is not a JSON object."));
  }
  // A member of the wrong type counts as missing: a numeric "code" is passed on as "missing code".
  return Outcome<std::string>::failure(
      mapWebSignInError(stringMember(error, "code", "missing code"),
                        stringMember(error, "message", "missing message")));
}

}  // namespace service
