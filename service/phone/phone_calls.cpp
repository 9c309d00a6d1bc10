/*
 * Builds the JSON bodies of the two phone verification requests and extracts what their replies
 * must hold. Optional inputs that are not set are left out of a body rather than sent as null or
 * false. A reply without a usable field becomes a failed outcome that the caller has to check.
 */
#include "service/phone/phone_calls.h"

#include <charconv>
#include <cmath>

#include "service/errors.h"
#include "service/json_fields.h"

namespace service {
namespace {

// A non-negative number of seconds, as text or number, up to a day.
std::optional<std::chrono::milliseconds> secondsOf(const Json& value) {
  // A value that is neither number nor text keeps the -1 and fails the range check below.
  double seconds = -1;
  if (value.is_number()) {
    seconds = value.get<double>();
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    // The whole text must be a number: "30" passes, "30s" and an empty text do not.
    if (ec != std::errc() || ptr != end) return std::nullopt;
  }
  constexpr double kDay = 24 * 60 * 60;
  // `from_chars` also accepts "inf" and "nan", hence the finite check. Bounding the value before
  // the conversion keeps the result in range; "2.5" becomes 2500 ms.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kDay) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

}  // namespace

ServiceRequest sendVerificationCodeRequest(const std::string& phoneNumber,
                                           const CodeIdentity& identity,
                                           const RecaptchaFields& recaptcha, const Tenant& tenant) {
  JSObject body = JSObject::object();
  body["phoneNumber"] = phoneNumber;
  switch (identity.kind) {
    case CodeIdentity::Kind::kAppCredential:
      body["iosReceipt"] = identity.receipt;
      // Before the push has brought the secret, the receipt goes alone.
      if (identity.secret) body["iosSecret"] = *identity.secret;
      break;
    case CodeIdentity::Kind::kRecaptchaToken:
      body["recaptchaToken"] = identity.recaptchaToken;
      break;
    case CodeIdentity::Kind::kNone:
      break;
  }
  if (recaptcha.token) body["captchaResponse"] = *recaptcha.token;
  // The version accompanies a token, and is sent without one when `addVersion` is set.
  if (recaptcha.token || recaptcha.addVersion) body["recaptchaVersion"] = "RECAPTCHA_ENTERPRISE";
  if (tenant.id) body["tenantId"] = *tenant.id;
  body["clientType"] = kClientType;
  ServiceRequest request;
  request.endpoint = "sendVerificationCode";
  request.body = std::move(body);
  return request;
}

Outcome<std::string> verificationIdOf(const Json& reply) {
  // An empty ID fails like a missing one.
  if (auto id = nonEmptyStringField(reply, "sessionInfo")) {
    return Outcome<std::string>::success(std::move(*id));
  }
  return Outcome<std::string>::failure(
      authError(AuthErrorCode::kInvalidVerificationId, "Invalid verification ID"));
}

std::string upperHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, so that the shift gives 0 to 15 for bytes from 0x80 up. The byte 0x0A becomes "0A",
  // keeping its leading zero.
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

ServiceRequest verifyClientRequest(const std::string& deviceToken, bool sandbox) {
  JSObject body = JSObject::object();
  body["appToken"] = upperHex(deviceToken);
  if (sandbox) body["isSandbox"] = true;
  ServiceRequest request;
  request.endpoint = "verifyClient";
  request.body = std::move(body);
  return request;
}

Outcome<VerifyClientReply> verifyClientReplyOf(const Json& reply) {
  auto receipt = nonEmptyStringField(reply, "receipt");
  const auto timeout = reply.find("suggestedTimeout");
  std::optional<std::chrono::milliseconds> wait;
  if (timeout != reply.end()) wait = secondsOf(*timeout);
  // This tests whether a time-out was read, not its value: "0" passes as a wait of 0 ms.
  if (!receipt || !wait) return Outcome<VerifyClientReply>::failure(internalError(reply));
  return Outcome<VerifyClientReply>::success({std::move(*receipt), *wait});
}

}  // namespace service
