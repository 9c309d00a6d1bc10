// The service calls of phone verification: "sendVerificationCode" with the proof the app gives for
// itself, "verifyClient" with the APNs device token, and the decoding of their replies. Pure
// functions; the phone verifier sends them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "service/calls.h"

namespace service {

// What "sendVerificationCode" shows of the app: an app credential (receipt and, once the push
// came, its secret), a reCAPTCHA token from the hosted page, or nothing (test mode, reCAPTCHA
// Enterprise).
struct CodeIdentity {
  enum class Kind { kNone, kAppCredential, kRecaptchaToken };

  Kind kind = Kind::kNone;
  std::string receipt;                // kAppCredential
  std::optional<std::string> secret;  // kAppCredential
  std::string recaptchaToken;         // kRecaptchaToken

  static CodeIdentity none() { return {}; }
  static CodeIdentity appCredential(std::string receipt, std::optional<std::string> secret) {
    return {Kind::kAppCredential, std::move(receipt), std::move(secret), {}};
  }
  static CodeIdentity token(std::string token) {
    return {Kind::kRecaptchaToken, {}, std::nullopt, std::move(token)};
  }
};

// "sendVerificationCode"; `recaptcha.token` goes into "captchaResponse".
ServiceRequest sendVerificationCodeRequest(const std::string& phoneNumber,
                                           const CodeIdentity& identity,
                                           const RecaptchaFields& recaptcha, const Tenant& tenant);
// The verification ID ("sessionInfo") of the reply; 17046 "Invalid verification ID" without it.
Outcome<std::string> verificationIdOf(const Json& reply);

// The APNs device token's bytes as upper-case hexadecimal, two digits per byte.
std::string upperHex(const std::string& bytes);

// "verifyClient"; "isSandbox" only for a token of the APNs sandbox.
ServiceRequest verifyClientRequest(const std::string& deviceToken, bool sandbox);

struct VerifyClientReply {
  std::string receipt;
  std::chrono::milliseconds suggestedTimeout{0};
};
// The receipt and the suggested time-out (seconds, as text); 17999 carrying the reply when either
// is missing or the time-out is not a number of seconds.
Outcome<VerifyClientReply> verifyClientReplyOf(const Json& reply);

}  // namespace service
