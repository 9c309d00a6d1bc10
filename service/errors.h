// The authentication client's error codes and messages: the default message of every code, the
// mapping of the service's error strings ("INVALID_PASSWORD : detail") to codes and messages, and
// the mapping of the hosted sign-in page's error codes. Extra facts an error carries (failure
// reason, underlying error, unusable reply, email, updated credential) travel in `userInfo` under
// the keys below; they never reach the page and are never logged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/types.h"

namespace service {

enum class AuthErrorCode : int {
  kInvalidCustomToken = 17000,
  kCustomTokenMismatch = 17002,
  kInvalidCredential = 17004,
  kUserDisabled = 17005,
  kOperationNotAllowed = 17006,
  kEmailAlreadyInUse = 17007,
  kInvalidEmail = 17008,
  kWrongPassword = 17009,
  kTooManyRequests = 17010,
  kUserNotFound = 17011,
  kAccountExistsWithDifferentCredential = 17012,
  kRequiresRecentLogin = 17014,
  kProviderAlreadyLinked = 17015,
  kNoSuchProvider = 17016,
  kInvalidUserToken = 17017,
  kNetworkError = 17020,
  kUserTokenExpired = 17021,
  kInvalidApiKey = 17023,
  kUserMismatch = 17024,
  kCredentialAlreadyInUse = 17025,
  kWeakPassword = 17026,
  kAppNotAuthorized = 17028,
  kExpiredActionCode = 17029,
  kInvalidActionCode = 17030,
  kInvalidMessagePayload = 17031,
  kInvalidSender = 17032,
  kInvalidRecipientEmail = 17033,
  kMissingEmail = 17034,
  kMissingIosBundleId = 17036,
  kMissingAndroidPackageName = 17037,
  kUnauthorizedDomain = 17038,
  kInvalidContinueUri = 17039,
  kMissingContinueUri = 17040,
  kMissingPhoneNumber = 17041,
  kInvalidPhoneNumber = 17042,
  kMissingVerificationCode = 17043,
  kInvalidVerificationCode = 17044,
  kMissingVerificationId = 17045,
  kInvalidVerificationId = 17046,
  kMissingAppCredential = 17047,
  kInvalidAppCredential = 17048,
  kSessionExpired = 17051,
  kQuotaExceeded = 17052,
  kMissingAppToken = 17053,
  kNotificationNotForwarded = 17054,
  kAppNotVerified = 17055,
  kCaptchaCheckFailed = 17056,
  kWebContextAlreadyPresented = 17057,
  kWebContextCancelled = 17058,
  kAppVerificationUserInteractionFailure = 17059,
  kInvalidClientId = 17060,
  kWebNetworkRequestFailed = 17061,
  kWebInternalError = 17062,
  kWebSignInUserInteractionFailure = 17063,
  kLocalPlayerNotAuthenticated = 17066,
  kNullUser = 17067,
  kInvalidProviderId = 17071,
  kTenantIdMismatch = 17072,
  kUnsupportedTenantOperation = 17073,
  kRejectedCredential = 17075,
  kGameKitNotLinked = 17076,
  kSecondFactorRequired = 17078,
  kMissingMultiFactorSession = 17081,
  kMissingMultiFactorInfo = 17082,
  kInvalidMultiFactorSession = 17083,
  kMultiFactorInfoNotFound = 17084,
  kAdminRestrictedOperation = 17085,
  kUnverifiedEmail = 17086,
  kSecondFactorAlreadyEnrolled = 17087,
  kMaximumSecondFactorCountExceeded = 17088,
  kUnsupportedFirstFactor = 17089,
  kEmailChangeNeedsVerification = 17090,
  kMissingClientIdentifier = 17093,
  kMissingOrInvalidNonce = 17094,
  kBlockingCloudFunctionError = 17105,
  kRecaptchaNotEnabled = 17200,
  kMissingRecaptchaToken = 17201,
  kInvalidRecaptchaToken = 17202,
  kInvalidRecaptchaAction = 17203,
  kMissingClientType = 17204,
  kMissingRecaptchaVersion = 17205,
  kInvalidRecaptchaVersion = 17206,
  kInvalidReqType = 17207,
  kRecaptchaSdkNotLinked = 17208,
  kRecaptchaSiteKeyMissing = 17209,
  kRecaptchaActionCreationFailed = 17210,
  kPasswordDoesNotMeetRequirements = 17211,
  kInvalidHostingLinkDomain = 17214,
  kKeychainError = 17995,
  kInternalError = 17999,
  kMalformedJwt = 18000,
};

// Keys of `Error::userInfo`.
inline constexpr const char* kFailureReasonKey = "NSLocalizedFailureReasonErrorKey";
inline constexpr const char* kUnderlyingErrorKey = "underlyingError";
inline constexpr const char* kParsedReplyKey = "parsedReply";
inline constexpr const char* kEmailKey = "email";
inline constexpr const char* kUpdatedCredentialKey = "updatedCredential";
inline constexpr const char* kMfaPendingCredentialKey = "mfaPendingCredential";
inline constexpr const char* kMfaInfoKey = "mfaInfo";

// The code's default message; the internal error's message for a number that is not a code.
std::string defaultMessage(AuthErrorCode code);
// The client's own upper-case name of the code, e.g. "ERROR_WRONG_PASSWORD".
std::string errorName(AuthErrorCode code);
// Every code the client knows, in ascending order.
std::vector<AuthErrorCode> allErrorCodes();

// A client error with `message` (cut to `platform::kMaxMessageBytes`), or the code's default
// message when `message` is empty.
Error authError(AuthErrorCode code, std::string message = {});
// A client error with the default message and a failure reason.
Error authErrorWithReason(AuthErrorCode code, std::string failureReason);
// The internal error (17999) carrying what could not be used.
Error internalError(std::optional<Json> parsedReply = std::nullopt,
                    std::optional<std::string> underlying = std::nullopt);

// What the service error mapping may look at besides the error string.
struct ServiceErrorContext {
  // The enclosing "error" object of the reply (for its "errors" list), when there is one.
  const Json* errorObject = nullptr;
  // The decoded reply of a "verifyAssertion" call, when there is one (for the updated credential
  // of "FEDERATED_USER_ID_ALREADY_LINKED").
  const Json* verifyAssertionReply = nullptr;
};

// Maps a service error string to an error; nothing when the string is not known.
std::optional<Error> mapServiceError(std::string_view serviceMessage,
                                     const ServiceErrorContext& context = {});

// Maps the error code string and optional message of the hosted sign-in page.
Error mapWebSignInError(std::string_view code, const std::optional<std::string>& message);

// The credential a "verifyAssertion" reply offers back ("oauthIdToken", "oauthAccessToken",
// "oauthTokenSecret", "pendingToken"), or nothing when it holds none of the three OAuth values.
std::optional<AuthCredential> credentialFromAssertionReply(const Json& reply);
// A credential's provider and token values as JSON, for `userInfo`.
Json credentialSummary(const AuthCredential& credential);

}  // namespace service
