// The service calls of the client: for each, the request (endpoint, base and body, with absent
// fields left out) and the decoding of its reply. Pure functions; `Auth` sends them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "service/backend.h"
#include "service/request_frame.h"
#include "service/types.h"

namespace service {

using platform::JSObject;

// The reCAPTCHA fields a call may carry after the protection step.
struct RecaptchaFields {
  std::optional<std::string> token;  // "captchaResponse" (or "captchaResp")
  bool addVersion = false;           // "recaptchaVersion": "RECAPTCHA_ENTERPRISE"
};

struct Tenant {
  std::optional<std::string> id;
};

// --- Sign-up and sign-in ---------------------------------------------------------------------

// "signupNewUser": account creation (email and password), anonymous sign-in (neither) and linking
// a password (with the ID token).
ServiceRequest signUpNewUserRequest(const std::optional<std::string>& email,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& idToken,
                                    const RecaptchaFields& recaptcha, const Tenant& tenant);

ServiceRequest verifyPasswordRequest(const std::string& email, const std::string& password,
                                     const RecaptchaFields& recaptcha, const Tenant& tenant);

ServiceRequest emailLinkSignInRequest(const std::string& email, const std::string& oobCode,
                                      const std::optional<std::string>& idToken,
                                      const Tenant& tenant);

ServiceRequest verifyCustomTokenRequest(const std::string& token, const Tenant& tenant);

// The placeholder "requestUri" of natively obtained provider credentials.
inline constexpr const char* kPlaceholderRequestUri = "http://localhost";

// The "postBody" query string of a provider credential.
std::string assertionPostBody(const AuthCredential& credential);
// Whether the credential holds something "verifyAssertion" can be sent with.
bool canSendAssertion(const AuthCredential& credential);

ServiceRequest verifyAssertionRequest(const AuthCredential& credential,
                                      const std::optional<std::string>& idToken,
                                      const Tenant& tenant);

// Base64 with "-" and "_" in place of "+" and "/", and no padding.
std::string gameCenterBase64(const std::string& bytes);

ServiceRequest signInWithGameCenterRequest(const AuthCredential& credential,
                                           const std::optional<std::string>& idToken);

// "verifyPhoneNumber" for a phone credential; `operation` is "SIGN_UP_OR_IN" or "LINK".
ServiceRequest verifyPhoneNumberRequest(const AuthCredential& credential,
                                        const std::optional<std::string>& idToken,
                                        const std::string& operation, const Tenant& tenant);

// The checks a call's successful reply gets.
ReplyChecks signInChecks(const ServiceRequest& request);

// --- Session tokens --------------------------------------------------------------------------

struct SessionTokens {
  std::string idToken;
  std::string refreshToken;
  std::optional<std::chrono::system_clock::time_point> expiry;
};

// "idToken", "refreshToken" and "expiresIn" of a sign-in reply; 17017 when a token is missing.
Outcome<SessionTokens> sessionTokensOf(const Json& reply,
                                       std::chrono::system_clock::time_point receivedAt);

// --- The account record ----------------------------------------------------------------------

ServiceRequest getAccountInfoRequest(const std::string& idToken);

// The account record of a "getAccountInfo" reply applied to `user` (identifier, profile, flags,
// times, provider list). 17999 carrying the reply when it does not hold exactly one record.
struct AccountRecord {
  User profile;
  bool hasPassword = false;
  Json mfaInfo = Json::array();
};
Outcome<AccountRecord> accountRecordOf(const Json& reply);

// --- Account calls -----------------------------------------------------------------------------

// The fields of "setAccountInfo" this system fills; absent ones are left out.
struct AccountChange {
  std::optional<std::string> idToken;
  std::optional<std::string> displayName;
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<std::string> photoUrl;
  std::optional<std::string> oobCode;
  std::vector<std::string> deleteProvider;
};
ServiceRequest setAccountInfoRequest(const AccountChange& change, const Tenant& tenant);

ServiceRequest deleteAccountRequest(const std::string& idToken, const std::string& localId);

// "getOobConfirmationCode": `requestType` is "PASSWORD_RESET", "VERIFY_EMAIL", "EMAIL_SIGNIN" or
// "VERIFY_AND_CHANGE_EMAIL"; the reCAPTCHA token goes into "captchaResp".
struct OobCodeRequest {
  std::string requestType;
  std::optional<std::string> email;
  std::optional<std::string> idToken;
  std::optional<std::string> newEmail;
  std::optional<ActionCodeSettings> settings;
};
ServiceRequest oobCodeRequest(const OobCodeRequest& request, const RecaptchaFields& recaptcha,
                              const Tenant& tenant);

ServiceRequest resetPasswordRequest(const std::string& oobCode,
                                    const std::optional<std::string>& newPassword,
                                    const Tenant& tenant);

// The fixed "continueUri" of "createAuthUri".
inline constexpr const char* kCreateAuthUriContinueUri = "http://localhost";
ServiceRequest createAuthUriRequest(const std::string& identifier, const Tenant& tenant);
// "signinMethods" of a "createAuthUri" reply (absent: none).
std::vector<std::string> signInMethodsOf(const Json& reply);

// "accounts:revokeToken" for a Sign in with Apple authorization code.
ServiceRequest revokeTokenRequest(const std::string& authorizationCode, const std::string& idToken);

// --- Tokens and reCAPTCHA configuration -------------------------------------------------------

ServiceRequest recaptchaConfigRequest(const Tenant& tenant);

}  // namespace service
