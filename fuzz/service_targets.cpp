// Fuzz targets of the authentication client: service replies and error bodies, ID tokens, token
// replies, email links, the hosted pages' callback URLs and the stored user record.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include "fuzz/targets.h"
#include "platform/text/bounded_text.h"
#include "platform/transport/control_endpoint.h"
#include "service/backend.h"
#include "service/calls.h"
#include "service/client/user_store.h"
#include "service/email_link.h"
#include "service/errors.h"
#include "service/hosted_flow/callback_url.h"
#include "service/hosted_flow/handler_url.h"
#include "service/hosted_flow/query_items.h"
#include "service/phone/recaptcha_page.h"
#include "service/recaptcha.h"
#include "service/token/id_token.h"
#include "service/token/token_call.h"
#include "service/token_lifetime.h"

namespace fuzzing {
namespace {

using service::Json;

constexpr double kMaxLifetime = service::kMaxTokenLifetimeSeconds;

// Splits off the first byte as a selector of how the rest is read.
unsigned char selector(std::string_view& input) {
  if (input.empty()) return 0;
  const auto first = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  return first;
}

// Splits off the text up to the first newline; nothing (and `input` unchanged) without one.
std::optional<std::string> line(std::string_view& input) {
  const auto end = input.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string first(input.substr(0, end));
  input.remove_prefix(end + 1);
  return first;
}

// A scheme as URLs write it: a letter, then letters, digits, "+", "-" and ".".
bool isScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// The callback the hosted page opens for the flow (`scheme`, `authType`, `eventId`) with `link`.
std::string callbackOf(const std::string& scheme, const std::string& authType,
                       const std::string& eventId, const std::string& link) {
  const std::string inner =
      "https://example.firebaseapp.com/__/auth/callback?" +
      service::encodeQueryItems({{"authType", authType}, {"eventId", eventId}, {"link", link}});
  return scheme + "://firebaseauth/link?" + service::encodeQueryItems({{"deep_link_id", inner}});
}

}  // namespace

void serviceReply(std::string_view input) {
  const unsigned char how = selector(input);
  service::HttpResponse response;
  response.data = std::string(input);
  if (how & 1) response.error = "HTTP status 400";
  response.status = (how & 1) ? 400 : 200;
  auto sorted = service::sortReply(response, /*isVerifyAssertion=*/(how & 2) != 0);
  if (!sorted) {
    (void)service::isMissingRecaptchaToken(sorted.error());
    return;
  }
  const Json& reply = *sorted;
  check(reply.is_object(), "a reply is an object");
  service::ReplyChecks checks;
  checks.assertionErrorMessage = true;
  checks.secondFactor = true;
  checks.phoneNumberInUse = true;
  (void)service::checkReply(reply, checks);
  const auto now = std::chrono::system_clock::now();
  if (const auto tokens = service::sessionTokensOf(reply, now); tokens) {
    if (tokens->expiry) {
      check(*tokens->expiry >= now, "no expiry in the past");
      check(*tokens->expiry <= now + std::chrono::seconds(86400), "lifetime clamped");
    }
  }
  (void)service::accountRecordOf(reply);
  (void)service::signInMethodsOf(reply);
  (void)service::credentialFromAssertionReply(reply);
  (void)service::recaptchaConfigOf(reply);
}

void serviceError(std::string_view input) {
  // The text as an error string, and as an error object holding the reasons list.
  const Json object = platform::parseBoundedJson(input);
  service::ServiceErrorContext context;
  if (object.is_object()) {
    context.errorObject = &object;
    context.verifyAssertionReply = &object;
  }
  for (const std::string_view message :
       {input, std::string_view("BLOCKING_FUNCTION_ERROR_RESPONSE")}) {
    if (auto error = service::mapServiceError(message, context)) {
      check(error->message.size() <= platform::kMaxMessageBytes, "message cut");
    }
  }
  const std::string blocking = "BLOCKING_FUNCTION_ERROR_RESPONSE : " + std::string(input);
  if (auto error = service::mapServiceError(blocking)) {
    check(error->message.size() <= platform::kMaxMessageBytes, "message cut");
  }
  const auto split = input.find('\n');
  const auto web = service::mapWebSignInError(
      input.substr(0, split), split == std::string_view::npos
                                  ? std::nullopt
                                  : std::optional<std::string>(input.substr(split + 1)));
  check(web.message.size() <= platform::kMaxMessageBytes, "message cut");
}

void idToken(std::string_view input) {
  const auto decoded = service::decodeIdToken(std::string(input));
  if (decoded) (void)decoded->claims.dump(-1, ' ', false, Json::error_handler_t::replace);
  (void)service::decodeBase64SkippingUnknown(service::standardBase64FromUrlSafe(input));
}

void tokenReply(std::string_view input) {
  if (const auto lifetime = service::parseExpiresIn(std::string(input))) {
    check(*lifetime >= 0 && *lifetime <= kMaxLifetime, "lifetime clamped");
  }
  const Json reply = platform::parseBoundedJson(input);
  if (reply.is_discarded()) return;
  const auto decoded = service::decodeTokenReply(reply);
  if (decoded) {
    check(!decoded->accessToken.empty(), "an access token");
    if (decoded->expiresIn) (void)service::parseExpiresIn(*decoded->expiresIn);
  }
  if (reply.is_object()) {
    for (const char* key : {"expiresIn", "expires_in"}) {
      if (const auto it = reply.find(key); it != reply.end()) {
        if (const auto lifetime = service::lifetimeOf(*it)) {
          check(lifetime->count() >= 0 && lifetime->count() <= kMaxLifetime, "lifetime clamped");
        }
      }
    }
  }
}

void emailLink(std::string_view input) {
  const std::string link(input);
  (void)service::linkQueryParameters(link);
  (void)service::isSignInWithEmailLink(link);
  (void)service::oobCodeOfLink(link);
}

void callbackUrl(std::string_view input) {
  // "SCHEME\nEVENT\nURL" names the running flow; a text without two lines is the URL alone.
  std::string scheme = "app-1-123456789012-ios-abcdef0123";
  std::string eventId = "EVENTIDABC";
  std::string_view rest = input;
  if (auto first = line(rest)) {
    if (auto second = line(rest)) {
      scheme = std::move(*first);
      eventId = std::move(*second);
    } else {
      rest = input;
    }
  }
  const std::string url(rest);
  const auto messageCut = [](const service::Error& error) {
    check(error.message.size() <= platform::kMaxMessageBytes, "message cut");
  };

  const bool signIn = service::isHostedPageCallback(url, scheme, service::kSignInAuthType, eventId);
  const bool verifyApp = service::isRecaptchaCallback(url, scheme, eventId);
  check(!(signIn && verifyApp), "one flow's callback");
  if (const auto link = service::parseHostedPageCallback(url); !link) messageCut(link.error());
  if (const auto token = service::recaptchaTokenOf(url); !token) messageCut(token.error());
  (void)service::hostedQueryOfUrl(url);

  // What the page opens for this flow is its callback, with the link it carried, and no other
  // flow's.
  const std::string built = callbackOf(scheme, service::kSignInAuthType, eventId, url);
  if (isScheme(scheme) && built.size() <= service::kMaxCallbackUrlLength) {
    check(service::isHostedPageCallback(built, scheme, service::kSignInAuthType, eventId),
          "the flow's own callback matches");
    check(!service::isHostedPageCallback(built, scheme, service::kSignInAuthType, eventId + "X"),
          "another event's callback does not");
    check(!service::isRecaptchaCallback(built, scheme, eventId), "nor another flow's");
    const auto carried = service::parseHostedPageCallback(built);
    check(carried && *carried == url, "the link comes back as it was sent");
  }

  // The control endpoint that opens a URL into the app reads it from a JSON body.
  std::optional<std::string> opened;
  std::optional<unsigned> status;
  const auto endpoint = platform::openUrlEndpoint([&opened](const std::string& u) { opened = u; });
  endpoint(std::string(input), platform::ControlReply([&status](platform::ControlAnswer answer) {
             check(!status, "one answer");
             status = answer.status;
           }));
  check(status.has_value(), "an answer");
  check((*status == 204) == opened.has_value(), "204 exactly when the URL was opened");
}

void storedRecord(std::string_view input) {
  const auto decoded = service::decodeStoredUser(std::string(input));
  if (!decoded) return;
  // What was read is written back in a form that reads again as the same user.
  const auto again = service::decodeStoredUser(service::encodeStoredUser(*decoded));
  check(again.has_value(), "a stored record reads again");
  check(again->profile.uid == decoded->profile.uid, "the same user");
}

}  // namespace fuzzing
