// Fuzz targets of the authentication client: service replies and error bodies, ID tokens, token
// replies, email links and the stored user record.
#include <chrono>

#include "fuzz/targets.h"
#include "platform/text/bounded_text.h"
#include "service/backend.h"
#include "service/calls.h"
#include "service/client/user_store.h"
#include "service/email_link.h"
#include "service/errors.h"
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

void storedRecord(std::string_view input) {
  const auto decoded = service::decodeStoredUser(std::string(input));
  if (!decoded) return;
  // What was read is written back in a form that reads again as the same user.
  const auto again = service::decodeStoredUser(service::encodeStoredUser(*decoded));
  check(again.has_value(), "a stored record reads again");
  check(again->profile.uid == decoded->profile.uid, "the same user");
}

}  // namespace fuzzing
