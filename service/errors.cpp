/*
 * Builds the client's errors from numeric codes, service messages and web sign-in codes. One table
 * gives each listed code its public name and default text; a second maps the service's identifiers
 * to codes and to a rule for using the detail that follows. A service message is split at its
 * first colon, looked up, and turned into an error by that rule, with the reply's list of reasons
 * as a fallback. The error builders all go through authError, which picks the default text or
 * shortens the given one. Extra facts travel in the error's userInfo.
 */
#include "service/errors.h"

#include <algorithm>
#include <array>

#include "platform/bounded_text.h"
#include "service/json_fields.h"

namespace service {
namespace {

using C = AuthErrorCode;

// Appended to the three messages about the reCAPTCHA SDK when the table is built.
constexpr const char* kRecaptchaGuide =
    "https://cloud.google.com/recaptcha-enterprise/docs/instrument-ios-apps";
// Shared by three codes: invalid action code, invalid message payload and invalid recipient email.
// An edit here changes the default text of all of them.
constexpr const char* kActionCodeInvalid =
    "The action code is invalid. This can happen if the code is malformed, expired, or has already "
    "been used.";
// Shared by the app verification failure and the web sign-in failure. It sends the reader to the
// error's details, which mapWebSignInError fills with a failure reason.
constexpr const char* kInteractionFailed =
    "The app verification process has failed, print and inspect the error details for more "
    "information";

// One code with its public name and default text. The text is a std::string because some rows join
// two pieces at run time; the name points to a literal that lives as long as the program.
struct CodeRow {
  AuthErrorCode code;
  const char* name;
  std::string message;
};

// The table is built on the first call and then shared. The language makes that first construction
// happen once even with several threads, and the returned reference stays valid for later calls. A
// new code needs a row here, or it is described by the internal error's name and text.
const std::vector<CodeRow>& codeTable() {
  static const std::vector<CodeRow> table = {
      {C::kInvalidCustomToken, "ERROR_INVALID_CUSTOM_TOKEN",
       "The custom token format is incorrect. Please check the documentation."},
      {C::kCustomTokenMismatch, "ERROR_CUSTOM_TOKEN_MISMATCH",
       "The custom token corresponds to a different audience."},
      {C::kInvalidCredential, "ERROR_INVALID_CREDENTIAL",
       "The supplied auth credential is malformed or has expired."},
      {C::kUserDisabled, "ERROR_USER_DISABLED",
       "The user account has been disabled by an administrator."},
      {C::kOperationNotAllowed, "ERROR_OPERATION_NOT_ALLOWED",
       "The given sign-in provider is disabled for this Firebase project. Enable it in the "
       "Firebase "
       "console, under the sign-in method tab of the Auth section."},
      {C::kEmailAlreadyInUse, "ERROR_EMAIL_ALREADY_IN_USE",
       "The email address is already in use by another account."},
      {C::kInvalidEmail, "ERROR_INVALID_EMAIL", "The email address is badly formatted."},
      {C::kWrongPassword, "ERROR_WRONG_PASSWORD",
       "The password is invalid or the user does not have a password."},
      {C::kTooManyRequests, "ERROR_TOO_MANY_REQUESTS",
       "We have blocked all requests from this device due to unusual activity. Try again later."},
      {C::kUserNotFound, "ERROR_USER_NOT_FOUND",
       "There is no user record corresponding to this identifier. The user may have been deleted."},
      {C::kAccountExistsWithDifferentCredential, "ERROR_ACCOUNT_EXISTS_WITH_DIFFERENT_CREDENTIAL",
       "An account already exists with the same email address but different sign-in credentials. "
       "Sign in using a provider associated with this email address."},
      {C::kRequiresRecentLogin, "ERROR_REQUIRES_RECENT_LOGIN",
       "This operation is sensitive and requires recent authentication. Log in again before "
       "retrying this request."},
      {C::kProviderAlreadyLinked, "ERROR_PROVIDER_ALREADY_LINKED",
       "[ERROR_PROVIDER_ALREADY_LINKED] - User can only be linked to one identity for the given "
       "provider."},
      {C::kNoSuchProvider, "ERROR_NO_SUCH_PROVIDER",
       "User was not linked to an account with the given provider."},
      {C::kInvalidUserToken, "ERROR_INVALID_USER_TOKEN",
       "This user's credential isn't valid for this project. This can happen if the user's token "
       "has been tampered with, or if the user doesn\u2019t belong to the project associated with "
       "the API key used in your request."},
      {C::kNetworkError, "ERROR_NETWORK_REQUEST_FAILED",
       "Network error (such as timeout, interrupted connection or unreachable host) has occurred."},
      {C::kUserTokenExpired, "ERROR_USER_TOKEN_EXPIRED",
       "The user's credential is no longer valid. The user must sign in again."},
      {C::kInvalidApiKey, "ERROR_INVALID_API_KEY",
       "An invalid API Key was supplied in the request."},
      {C::kUserMismatch, "ERROR_USER_MISMATCH",
       "The supplied credentials do not correspond to the previously signed in user."},
      {C::kCredentialAlreadyInUse, "ERROR_CREDENTIAL_ALREADY_IN_USE",
       "This credential is already associated with a different user account."},
      {C::kWeakPassword, "ERROR_WEAK_PASSWORD", "The password must be 6 characters long or more."},
      {C::kAppNotAuthorized, "ERROR_APP_NOT_AUTHORIZED",
       "This app is not authorized to use Firebase Authentication with the provided API key. "
       "Review your key configuration in the Google API console and ensure that it accepts "
       "requests from your app's bundle ID."},
      {C::kExpiredActionCode, "ERROR_EXPIRED_ACTION_CODE", "The action code has expired."},
      {C::kInvalidActionCode, "ERROR_INVALID_ACTION_CODE", kActionCodeInvalid},
      {C::kInvalidMessagePayload, "ERROR_INVALID_MESSAGE_PAYLOAD", kActionCodeInvalid},
      {C::kInvalidSender, "ERROR_INVALID_SENDER",
       "The email template corresponding to this action contains invalid characters in its "
       "message. Please fix by going to the Auth email templates section in the Firebase Console."},
      {C::kInvalidRecipientEmail, "ERROR_INVALID_RECIPIENT_EMAIL", kActionCodeInvalid},
      {C::kMissingEmail, "ERROR_MISSING_EMAIL", "An email address must be provided."},
      {C::kMissingIosBundleId, "ERROR_MISSING_IOS_BUNDLE_ID",
       "An iOS Bundle ID must be provided if an App Store ID is provided."},
      {C::kMissingAndroidPackageName, "ERROR_MISSING_ANDROID_PACKAGE_NAME",
       "An Android Package Name must be provided if the Android App is required to be installed."},
      {C::kUnauthorizedDomain, "ERROR_UNAUTHORIZED_DOMAIN",
       "The domain of the continue URL is not allowlisted. Please allowlist the domain in the "
       "Firebase console."},
      {C::kInvalidContinueUri, "ERROR_INVALID_CONTINUE_URI",
       "The continue URL provided in the request is invalid."},
      {C::kMissingContinueUri, "ERROR_MISSING_CONTINUE_URI",
       "A continue URL must be provided in the request."},
      {C::kMissingPhoneNumber, "ERROR_MISSING_PHONE_NUMBER",
       "To send verification codes, provide a phone number for the recipient."},
      {C::kInvalidPhoneNumber, "ERROR_INVALID_PHONE_NUMBER",
       "The format of the phone number provided is incorrect. Please enter the phone number in a "
       "format that can be parsed into E.164 format. E.164 phone numbers are written in the format "
       "[+][country code][subscriber number including area code]."},
      {C::kMissingVerificationCode, "ERROR_MISSING_VERIFICATION_CODE",
       "The phone auth credential was created with an empty SMS verification Code."},
      {C::kInvalidVerificationCode, "ERROR_INVALID_VERIFICATION_CODE",
       "The multifactor verification code used to create the auth credential is invalid. "
       "Re-collect the verification code and be sure to use the verification code provided by "
       "the user."},
      {C::kMissingVerificationId, "ERROR_MISSING_VERIFICATION_ID",
       "The phone auth credential was created with an empty verification ID."},
      {C::kInvalidVerificationId, "ERROR_INVALID_VERIFICATION_ID",
       "The verification ID used to create the phone auth credential is invalid."},
      {C::kMissingAppCredential, "ERROR_MISSING_APP_CREDENTIAL",
       "The phone verification request is missing an APNs Device token. Firebase Auth "
       "automatically detects APNs Device Tokens, however, if method swizzling is disabled, the "
       "APNs token must be set via Auth::setApnsToken or Auth::setApnsTokenWithType."},
      {C::kInvalidAppCredential, "ERROR_INVALID_APP_CREDENTIAL",
       "The APNs device token provided is either incorrect or does not match the private "
       "certificate uploaded to the Firebase Console."},
      {C::kSessionExpired, "ERROR_SESSION_EXPIRED",
       "The SMS code has expired. Please re-send the verification code to try again."},
      {C::kQuotaExceeded, "ERROR_QUOTA_EXCEEDED",
       "The quota for this operation has been exceeded."},
      {C::kMissingAppToken, "ERROR_MISSING_APP_TOKEN",
       "There seems to be a problem with your project's Firebase phone number authentication "
       "set-up, please make sure to follow the instructions found at "
       "https://firebase.google.com/docs/auth/ios/phone-auth"},
      {C::kNotificationNotForwarded, "ERROR_NOTIFICATION_NOT_FORWARDED",
       "If app delegate swizzling is disabled, remote notifications received by "
       "UIApplicationDelegate need tobe forwarded to Auth::canHandleNotification."},
      {C::kAppNotVerified, "ERROR_APP_NOT_VERIFIED",
       "Firebase could not retrieve the silent push notification and therefore could not verify "
       "your app. Ensure that you configured your app correctly to receive push notifications."},
      {C::kCaptchaCheckFailed, "ERROR_CAPTCHA_CHECK_FAILED",
       "The reCAPTCHA response token provided is either invalid, expired or already"},
      {C::kWebContextAlreadyPresented, "ERROR_WEB_CONTEXT_ALREADY_PRESENTED",
       "User interaction is still ongoing, another view cannot be presented."},
      {C::kWebContextCancelled, "ERROR_WEB_CONTEXT_CANCELLED",
       "The interaction was cancelled by the user."},
      {C::kAppVerificationUserInteractionFailure, "ERROR_APP_VERIFICATION_FAILED",
       kInteractionFailed},
      {C::kInvalidClientId, "ERROR_INVALID_CLIENT_ID",
       "The OAuth client ID provided is either invalid or does not match the specified API key."},
      {C::kWebNetworkRequestFailed, "ERROR_WEB_NETWORK_REQUEST_FAILED",
       "A network error (such as timeout, interrupted connection, or unreachable host) has "
       "occurred within the web context."},
      {C::kWebInternalError, "ERROR_WEB_INTERNAL_ERROR",
       "An internal error has occurred within the SFSafariViewController or WKWebView."},
      {C::kWebSignInUserInteractionFailure, "ERROR_WEB_USER_INTERACTION_FAILURE",
       kInteractionFailed},
      {C::kLocalPlayerNotAuthenticated, "ERROR_LOCAL_PLAYER_NOT_AUTHENTICATED",
       "The local player is not authenticated. Please log the local player in to Game Center."},
      {C::kNullUser, "ERROR_NULL_USER",
       "A null user object was provided as the argument for an operation which requires a non-null "
       "user object."},
      {C::kInvalidProviderId, "ERROR_INVALID_PROVIDER_ID",
       "The provider ID provided for the attempted web operation is invalid."},
      {C::kTenantIdMismatch, "ERROR_TENANT_ID_MISMATCH",
       "The provided user's tenant ID does not match the Auth instance's tenant ID."},
      {C::kUnsupportedTenantOperation, "ERROR_UNSUPPORTED_TENANT_OPERATION",
       "This operation is not supported in a multi-tenant context."},
      {C::kRejectedCredential, "ERROR_REJECTED_CREDENTIAL",
       "The request contains malformed or mismatching credentials."},
      {C::kGameKitNotLinked, "ERROR_GAME_KIT_NOT_LINKED",
       "The GameKit framework is not linked. Please turn on the Game Center capability."},
      {C::kSecondFactorRequired, "ERROR_SECOND_FACTOR_REQUIRED",
       "Please complete a second factor challenge to finish signing into this account."},
      {C::kMissingMultiFactorSession, "ERROR_MISSING_MULTI_FACTOR_SESSION",
       "The request is missing proof of first factor successful sign-in."},
      {C::kMissingMultiFactorInfo, "ERROR_MISSING_MULTI_FACTOR_INFO",
       "No second factor identifier is provided."},
      {C::kInvalidMultiFactorSession, "ERROR_INVALID_MULTI_FACTOR_SESSION",
       "The request does not contain a valid proof of first factor successful sign-in."},
      {C::kMultiFactorInfoNotFound, "ERROR_MULTI_FACTOR_INFO_NOT_FOUND",
       "The user does not have a second factor matching the identifier provided."},
      {C::kAdminRestrictedOperation, "ERROR_ADMIN_RESTRICTED_OPERATION",
       "This operation is restricted to administrators only."},
      {C::kUnverifiedEmail, "ERROR_UNVERIFIED_EMAIL", "The operation requires a verified email."},
      {C::kSecondFactorAlreadyEnrolled, "ERROR_SECOND_FACTOR_ALREADY_ENROLLED",
       "The second factor is already enrolled on this account."},
      {C::kMaximumSecondFactorCountExceeded, "ERROR_MAXIMUM_SECOND_FACTOR_COUNT_EXCEEDED",
       "The maximum allowed number of second factors on a user has been exceeded."},
      {C::kUnsupportedFirstFactor, "ERROR_UNSUPPORTED_FIRST_FACTOR",
       "Enrolling a second factor or signing in with a multi-factor account requires sign-in with "
       "a supported first factor."},
      {C::kEmailChangeNeedsVerification, "ERROR_EMAIL_CHANGE_NEEDS_VERIFICATION",
       "Multi-factor users must always have a verified email."},
      {C::kMissingClientIdentifier, "ERROR_MISSING_CLIENT_IDENTIFIER",
       "The request does not contain a client identifier."},
      {C::kMissingOrInvalidNonce, "ERROR_MISSING_OR_INVALID_NONCE",
       "The request contains malformed or mismatched credentials."},
      {C::kBlockingCloudFunctionError, "ERROR_BLOCKING_CLOUD_FUNCTION_RETURNED_ERROR",
       "Blocking cloud function returned an error."},
      {C::kRecaptchaNotEnabled, "ERROR_RECAPTCHA_NOT_ENABLED",
       "reCAPTCHA Enterprise is not enabled for this project."},
      {C::kMissingRecaptchaToken, "ERROR_MISSING_RECAPTCHA_TOKEN",
       "The backend request is missing the reCAPTCHA verification token."},
      {C::kInvalidRecaptchaToken, "ERROR_INVALID_RECAPTCHA_TOKEN",
       "The reCAPTCHA verification token is invalid or has expired."},
      {C::kInvalidRecaptchaAction, "ERROR_INVALID_RECAPTCHA_ACTION",
       "The reCAPTCHA verification failed due to an invalid action."},
      {C::kMissingClientType, "ERROR_MISSING_CLIENT_TYPE",
       "The request is missing a client type or the client type is invalid."},
      {C::kMissingRecaptchaVersion, "ERROR_MISSING_RECAPTCHA_VERSION",
       "The request is missing the reCAPTCHA version parameter."},
      {C::kInvalidRecaptchaVersion, "ERROR_INVALID_RECAPTCHA_VERSION",
       "The request specifies an invalid version of reCAPTCHA."},
      {C::kInvalidReqType, "ERROR_INVALID_REQ_TYPE", "The request is not supported or is invalid."},
      {C::kRecaptchaSdkNotLinked, "ERROR_RECAPTCHA_SDK_NOT_LINKED",
       std::string("The reCAPTCHA SDK is not linked to your app. See ") + kRecaptchaGuide},
      {C::kRecaptchaSiteKeyMissing, "ERROR_RECAPTCHA_SITE_KEY_MISSING",
       std::string("The reCAPTCHA SDK site key wasn't found. See ") + kRecaptchaGuide},
      {C::kRecaptchaActionCreationFailed, "ERROR_RECAPTCHA_ACTION_CREATION_FAILED",
       std::string("The reCAPTCHA SDK action class failed to initialize. See ") + kRecaptchaGuide},
      {C::kPasswordDoesNotMeetRequirements, "ERROR_PASSWORD_DOES_NOT_MEET_REQUIREMENTS",
       "Missing password requirements."},
      {C::kInvalidHostingLinkDomain, "ERROR_INVALID_HOSTING_LINK_DOMAIN",
       "The provided hosting link domain is not configured in Firebase Hosting or is not owned by "
       "the current project."},
      {C::kKeychainError, "ERROR_KEYCHAIN_ERROR",
       "An error occurred when accessing the keychain. The NSLocalizedFailureReasonErrorKey field "
       "in the NSError.userInfo dictionary will contain more information about the error "
       "encountered"},
      {C::kInternalError, "ERROR_INTERNAL_ERROR",
       "An internal error has occurred, print and inspect the error details for more information."},
      {C::kMalformedJwt, "ERROR_MALFORMED_JWT",
       "Failed to parse JWT. Check the userInfo dictionary for the full token."},
  };
  return table;
}

// Searches from the top, so if a code had two rows the first would count. It always yields a row,
// which spares its callers a check for a missing one.
const CodeRow& rowFor(AuthErrorCode code) {
  const auto& table = codeTable();
  auto it =
      std::find_if(table.begin(), table.end(), [&](const CodeRow& r) { return r.code == code; });
  if (it != table.end()) return *it;
  // Dereferenced without a test, so the kInternalError row must stay in the table. An unlisted
  // code thus gets that row's name and text, while an error made by authError still carries the
  // number it was given.
  return *std::find_if(table.begin(), table.end(),
                       [](const CodeRow& r) { return r.code == C::kInternalError; });
}

// How a table identifier turns its detail into the message.
enum class MessageRule {
  // The detail replaces the default text. When it is empty, authError falls back to the default by
  // itself.
  kDetailOrDefault,
  // The detail is dropped: "EMAIL_EXISTS : abc" gives the same message as "EMAIL_EXISTS".
  kDefaultOnly,
  // The message stays the default, and a detail that is not empty goes into userInfo as the
  // failure reason.
  kWeakPassword,
  // Prefers facts from the assertion reply, a credential or an email, placed in userInfo. The
  // detail serves as message only when the reply offers neither.
  kFederatedLinked,
  // The text is dug out of a JSON object embedded in the detail.
  kBlocking
};

// Links an identifier sent by the service to a client code. Rows that name no rule use the detail
// or the default, so a rule is written only where the handling differs.
struct IdentifierRow {
  std::string_view identifier;
  AuthErrorCode code;
  MessageRule rule = MessageRule::kDetailOrDefault;
};

// Identifiers are compared whole and with case. Several may lead to one code:
// "INVALID_IDP_RESPONSE", "INVALID_PENDING_TOKEN" and "INVALID_LOGIN_CREDENTIALS" all become
// kInvalidCredential. The array's size is deduced, so a row can be added without adjusting a
// count; the search takes the first match.
constexpr std::array kIdentifiers = {
    IdentifierRow{"INVALID_CUSTOM_TOKEN", C::kInvalidCustomToken},
    IdentifierRow{"CREDENTIAL_MISMATCH", C::kCustomTokenMismatch},
    IdentifierRow{"INVALID_IDP_RESPONSE", C::kInvalidCredential},
    IdentifierRow{"INVALID_PENDING_TOKEN", C::kInvalidCredential},
    IdentifierRow{"INVALID_LOGIN_CREDENTIALS", C::kInvalidCredential},
    IdentifierRow{"USER_DISABLED", C::kUserDisabled},
    IdentifierRow{"OPERATION_NOT_ALLOWED", C::kOperationNotAllowed},
    IdentifierRow{"PASSWORD_LOGIN_DISABLED", C::kOperationNotAllowed},
    IdentifierRow{"EMAIL_EXISTS", C::kEmailAlreadyInUse, MessageRule::kDefaultOnly},
    IdentifierRow{"INVALID_EMAIL", C::kInvalidEmail},
    IdentifierRow{"INVALID_IDENTIFIER", C::kInvalidEmail},
    IdentifierRow{"INVALID_PASSWORD", C::kWrongPassword},
    IdentifierRow{"TOO_MANY_ATTEMPTS_TRY_LATER", C::kTooManyRequests},
    IdentifierRow{"EMAIL_NOT_FOUND", C::kUserNotFound},
    IdentifierRow{"USER_NOT_FOUND", C::kUserNotFound},
    IdentifierRow{"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", C::kRequiresRecentLogin},
    IdentifierRow{"INVALID_ID_TOKEN", C::kInvalidUserToken},
    IdentifierRow{"TOKEN_EXPIRED", C::kUserTokenExpired},
    IdentifierRow{"FEDERATED_USER_ID_ALREADY_LINKED", C::kCredentialAlreadyInUse,
                  MessageRule::kFederatedLinked},
    IdentifierRow{"WEAK_PASSWORD", C::kWeakPassword, MessageRule::kWeakPassword},
    IdentifierRow{"EXPIRED_OOB_CODE", C::kExpiredActionCode},
    IdentifierRow{"INVALID_OOB_CODE", C::kInvalidActionCode},
    IdentifierRow{"INVALID_MESSAGE_PAYLOAD", C::kInvalidMessagePayload},
    IdentifierRow{"INVALID_SENDER", C::kInvalidSender},
    IdentifierRow{"INVALID_RECIPIENT_EMAIL", C::kInvalidRecipientEmail},
    IdentifierRow{"MISSING_EMAIL", C::kMissingEmail},
    IdentifierRow{"MISSING_IOS_BUNDLE_ID", C::kMissingIosBundleId},
    IdentifierRow{"MISSING_ANDROID_PACKAGE_NAME", C::kMissingAndroidPackageName},
    IdentifierRow{"UNAUTHORIZED_DOMAIN", C::kUnauthorizedDomain},
    IdentifierRow{"INVALID_CONTINUE_URI", C::kInvalidContinueUri},
    IdentifierRow{"MISSING_CONTINUE_URI", C::kMissingContinueUri},
    IdentifierRow{"INVALID_PHONE_NUMBER", C::kInvalidPhoneNumber},
    IdentifierRow{"INVALID_CODE", C::kInvalidVerificationCode},
    IdentifierRow{"INVALID_SESSION_INFO", C::kInvalidVerificationId},
    IdentifierRow{"MISSING_APP_CREDENTIAL", C::kMissingAppCredential},
    IdentifierRow{"INVALID_APP_CREDENTIAL", C::kInvalidAppCredential},
    IdentifierRow{"SESSION_EXPIRED", C::kSessionExpired},
    IdentifierRow{"QUOTA_EXCEEDED", C::kQuotaExceeded},
    IdentifierRow{"MISSING_IOS_APP_TOKEN", C::kMissingAppToken, MessageRule::kDefaultOnly},
    IdentifierRow{"APP_NOT_VERIFIED", C::kAppNotVerified},
    IdentifierRow{"CAPTCHA_CHECK_FAILED", C::kCaptchaCheckFailed},
    IdentifierRow{"INVALID_PROVIDER_ID", C::kInvalidProviderId},
    IdentifierRow{"TENANT_ID_MISMATCH", C::kTenantIdMismatch, MessageRule::kDefaultOnly},
    IdentifierRow{"UNSUPPORTED_TENANT_OPERATION", C::kUnsupportedTenantOperation,
                  MessageRule::kDefaultOnly},
    IdentifierRow{"MISSING_MFA_PENDING_CREDENTIAL", C::kMissingMultiFactorSession},
    IdentifierRow{"MISSING_MFA_ENROLLMENT_ID", C::kMissingMultiFactorInfo},
    IdentifierRow{"INVALID_MFA_PENDING_CREDENTIAL", C::kInvalidMultiFactorSession},
    IdentifierRow{"MFA_ENROLLMENT_NOT_FOUND", C::kMultiFactorInfoNotFound},
    IdentifierRow{"ADMIN_ONLY_OPERATION", C::kAdminRestrictedOperation},
    IdentifierRow{"UNVERIFIED_EMAIL", C::kUnverifiedEmail},
    IdentifierRow{"SECOND_FACTOR_EXISTS", C::kSecondFactorAlreadyEnrolled},
    IdentifierRow{"SECOND_FACTOR_LIMIT_EXCEEDED", C::kMaximumSecondFactorCountExceeded},
    IdentifierRow{"UNSUPPORTED_FIRST_FACTOR", C::kUnsupportedFirstFactor},
    IdentifierRow{"EMAIL_CHANGE_NEEDS_VERIFICATION", C::kEmailChangeNeedsVerification},
    IdentifierRow{"MISSING_CLIENT_IDENTIFIER", C::kMissingClientIdentifier},
    IdentifierRow{"MISSING_OR_INVALID_NONCE", C::kMissingOrInvalidNonce},
    IdentifierRow{"BLOCKING_FUNCTION_ERROR_RESPONSE", C::kBlockingCloudFunctionError,
                  MessageRule::kBlocking},
    IdentifierRow{"PASSWORD_DOES_NOT_MEET_REQUIREMENTS", C::kPasswordDoesNotMeetRequirements},
    IdentifierRow{"INVALID_HOSTING_LINK_DOMAIN", C::kInvalidHostingLinkDomain},
};

// Returns a view into the caller's text and copies nothing, so that text must outlive the result.
// Text made only of white space gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  // Both positions are inclusive, hence the plus one: in " ab " they are 1 and 2, which gives
  // length 2.
  return text.substr(first, last - first + 1);
}

// The message of a blocking-function error: the "error"."message" of the first balanced JSON
// object in the detail, the detail itself when it holds none, the default when it is empty.
std::string blockingFunctionMessage(std::string_view detail) {
  // An empty result is a signal: authError replaces it with the default text of the code.
  if (detail.empty()) return {};
  const auto open = detail.find('{');
  if (open == std::string_view::npos) return std::string(detail);
  // Tracks nesting to find the brace that ends the first object. For a detail such as: failed
  // {"error":{"message":"No"}} end, the depth runs 1, 2, 1, 0, the scan stops at the second
  // closing brace, and the result is "No".
  int depth = 0;
  std::size_t close = std::string_view::npos;
  for (std::size_t i = open; i < detail.size(); ++i) {
    if (detail[i] == '{') ++depth;
    // The depth is lowered only when the character is a closing brace, because the right side of
    // the condition is not evaluated otherwise.
    if (detail[i] == '}' && --depth == 0) {
      close = i;
      break;
    }
  }
  // The detail was shortened before it came here, so a long object may have lost its end. It is
  // then shown as it stands.
  if (close == std::string_view::npos) return std::string(detail);
  // The plus one takes in the closing brace. The text comes from a reply, so it goes through the
  // bounded parser.
  const Json parsed = platform::parseBoundedJson(detail.substr(open, close - open + 1));
  if (!parsed.is_object()) return std::string(detail);
  const auto error = parsed.find("error");
  if (error != parsed.end() && error->is_object()) {
    const auto message = error->find("message");
    if (message != error->end() && message->is_string()) return message->get<std::string>();
  }
  // The object was readable but has no string at "error"."message". The default text is used then,
  // not the raw JSON.
  return {};
}

// 17023 or 17028 from the "errors" list of the "error" object, when an entry's reason says so.
std::optional<Error> errorFromReasons(const Json* errorObject) {
  // The context may come without an error object, so null is an ordinary case here and simply
  // gives no error.
  if (errorObject == nullptr || !errorObject->is_object()) return std::nullopt;
  const auto errors = errorObject->find("errors");
  if (errors == errorObject->end() || !errors->is_array()) return std::nullopt;
  // The list must be a list of objects whose members are all strings.
  for (const auto& entry : *errors) {
    if (!entry.is_object()) return std::nullopt;
    for (const auto& [key, value] : entry.items()) {
      if (!value.is_string()) return std::nullopt;
    }
  }
  // Takes the first entry with a known reason; entries without a reason or with another one are
  // passed over.
  for (const auto& entry : *errors) {
    const auto reason = entry.find("reason");
    if (reason == entry.end()) continue;
    // Reading by reference as a string would throw for another type. The first loop has already
    // ruled that out.
    const auto& text = reason->get_ref<const std::string&>();
    // This reason is matched by its beginning, so longer forms that start with it count too, while
    // the next one must match exactly.
    if (text.starts_with("keyInvalid")) return authError(C::kInvalidApiKey);
    if (text == "ipRefererBlocked") return authError(C::kAppNotAuthorized);
  }
  return std::nullopt;
}

}  // namespace

// Flattens a credential for an error's userInfo. Tokens the credential lacks are left out and not
// written as null. Those present are copied in full, so the result must be kept out of log lines.
Json credentialSummary(const AuthCredential& credential) {
  Json out = {{"providerId", credential.providerId}};
  if (credential.idToken) out["idToken"] = *credential.idToken;
  if (credential.accessToken) out["accessToken"] = *credential.accessToken;
  if (credential.secret) out["secret"] = *credential.secret;
  if (credential.pendingToken) out["pendingToken"] = *credential.pendingToken;
  return out;
}

// Returns a copy, so callers may change the text without touching the shared table.
std::string defaultMessage(AuthErrorCode code) { return rowFor(code).message; }

// For a code without a row this gives "ERROR_INTERNAL_ERROR", through the fallback in rowFor.
std::string errorName(AuthErrorCode code) { return rowFor(code).name; }

// Derived from the table, so a code appears here as soon as it has a row.
std::vector<AuthErrorCode> allErrorCodes() {
  std::vector<AuthErrorCode> codes;
  for (const auto& row : codeTable()) codes.push_back(row.code);
  // Sorts by numeric value, which keeps the result independent of how the rows are arranged.
  std::sort(codes.begin(), codes.end());
  return codes;
}

// The common way to make an error from a code. An empty message means "use the default", so
// callers can hand over a missing detail without testing it first.
Error authError(AuthErrorCode code, std::string message) {
  if (message.empty()) return Error::client(static_cast<int>(code), defaultMessage(code));
  // The message may be a detail the service sent; it reaches the page and the log.
  return Error::client(static_cast<int>(code),
                       platform::boundedText(message, platform::kMaxMessageBytes));
}

// The message is the code's default and the specific cause sits beside it in userInfo. UserStore
// reports keychain failures this way. The size limit in authError covers messages only; the reason
// is stored at the length it arrives.
Error authErrorWithReason(AuthErrorCode code, std::string failureReason) {
  Error error = authError(code);
  error.userInfo[kFailureReasonKey] = std::move(failureReason);
  return error;
}

// Both arguments are optional, and an absent one leaves its key out of userInfo, so a reader of
// the error must test for the key. The values are moved in, which avoids copying a large reply.
Error internalError(std::optional<Json> parsedReply, std::optional<std::string> underlying) {
  Error error = authError(C::kInternalError);
  if (parsedReply) error.userInfo[kParsedReplyKey] = std::move(*parsedReply);
  if (underlying) error.userInfo[kUnderlyingErrorKey] = std::move(*underlying);
  return error;
}

// Rebuilds an OAuth credential from the tokens in a provider assertion reply. It gives nothing
// when the reply is not an object or holds no usable token; the Federated rule in mapServiceError
// relies on that to decide whether there is a credential to attach.
std::optional<AuthCredential> credentialFromAssertionReply(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  // Treats an empty string like a missing field. Without this, a reply with blank tokens would
  // pass the test below as a credential.
  const auto nonEmpty = [&](const char* key) -> std::optional<std::string> {
    auto value = stringField(reply, key);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kOAuth;
  credential.idToken = nonEmpty("oauthIdToken");
  credential.accessToken = nonEmpty("oauthAccessToken");
  credential.secret = nonEmpty("oauthTokenSecret");
  // One of the three is enough. A pending token on its own does not count, which is why it is read
  // only after this test.
  if (!credential.idToken && !credential.accessToken && !credential.secret) return std::nullopt;
  // A reply that names no provider still gives a credential, under the general name "OAuth".
  credential.providerId = stringField(reply, "providerId").value_or("OAuth");
  credential.pendingToken = nonEmpty("pendingToken");
  return credential;
}

// Splits the message, looks up the identifier and applies the row's rule. For "WEAK_PASSWORD : Too
// short" the identifier is "WEAK_PASSWORD" and the detail "Too short", which ends up as the
// failure reason beside the default message. Nothing is returned when neither the identifier nor
// the list of reasons is known, and the caller must then choose an error itself.
std::optional<Error> mapServiceError(std::string_view serviceMessage,
                                     const ServiceErrorContext& context) {
  // Without a colon the whole message is the identifier, taken as it is and not trimmed, and the
  // detail stays empty.
  std::string_view identifier = serviceMessage;
  // The detail may be a reply of megabytes; it is cut as early as it is read.
  std::string detail;
  // Only the first colon splits, so later ones remain in the detail: "INVALID_EMAIL : a: b" has
  // the detail "a: b".
  if (const auto colon = serviceMessage.find(':'); colon != std::string_view::npos) {
    identifier = trim(serviceMessage.substr(0, colon));
    // Trimmed before it is cut, so surrounding white space does not use up the allowed length.
    detail = platform::boundedText(trim(serviceMessage.substr(colon + 1)),
                                   platform::kMaxMessageBytes);
  }

  const auto row = std::find_if(kIdentifiers.begin(), kIdentifiers.end(),
                                [&](const IdentifierRow& r) { return r.identifier == identifier; });
  // The list of reasons is consulted only for an unknown identifier. A known one decides the error
  // even if the list says something else.
  if (row == kIdentifiers.end()) return errorFromReasons(context.errorObject);

  // There is no default branch, so a compiler can warn when a new rule has no case here.
  switch (row->rule) {
    case MessageRule::kDetailOrDefault:
      return authError(row->code, detail);
    case MessageRule::kDefaultOnly:
      return authError(row->code);
    case MessageRule::kWeakPassword:
      // An empty detail adds no reason at all, so the presence of the key means there is something
      // to read.
      return detail.empty() ? authError(row->code)
                            : authErrorWithReason(row->code, detail);
    case MessageRule::kBlocking:
      // The helper returns an empty text when it finds no message to show, and authError then
      // supplies the default.
      return authError(row->code, blockingFunctionMessage(detail));
    case MessageRule::kFederatedLinked: {
      // The reply is optional context and may be null, so it is tested before use.
      if (context.verifyAssertionReply != nullptr && context.verifyAssertionReply->is_object()) {
        const auto credential = credentialFromAssertionReply(*context.verifyAssertionReply);
        const auto email = stringField(*context.verifyAssertionReply, "email");
        // Either fact is enough. The error then has the default message and the detail is not
        // used; each fact found is added under its own key, so a reader may see one without the
        // other.
        if (credential || email) {
          Error error = authError(row->code);
          if (credential) error.userInfo[kUpdatedCredentialKey] = credentialSummary(*credential);
          if (email) error.userInfo[kEmailKey] = *email;
          return error;
        }
      }
      return authError(row->code, detail);
    }
  }
  // All the cases above return, so this is reached only by a rule value that has no case. It also
  // gives the function a result on that path.
  return std::nullopt;
}

// Three codes have errors of their own and are compared exactly. For these the page's message
// becomes the error's message, and an absent one turns into an empty text, which selects the
// default.
Error mapWebSignInError(std::string_view code, const std::optional<std::string>& message) {
  const std::string text = message.value_or("");
  if (code == "auth/invalid-oauth-client-id") return authError(C::kInvalidClientId, text);
  if (code == "auth/network-request-failed") return authError(C::kWebNetworkRequestFailed, text);
  if (code == "auth/internal-error") return authError(C::kWebInternalError, text);
  // Other codes share one error, with code and message joined in the failure reason so that
  // neither is lost. Code "auth/x" with message "closed" gives "[auth/x] - closed"; without a
  // message the part after the dash is empty.
  return authErrorWithReason(C::kWebSignInUserInteractionFailure,
                             "[" + std::string(code) + "] - " + text);
}

}  // namespace service
