/*
 * Checks how service error texts and web sign-in codes become Error values, and which default
 * texts those errors carry. The mapping tests run tables through mapServiceError: one with details
 * and "error" objects, one with bare identifiers, so that splitting and trimming are tested apart
 * from the plain identifier-to-code pairs. Further tests add the reply of a federated sign-in as
 * context and a detail longer than the platform's cap. Many expected texts are taken from
 * defaultMessage itself, so a changed wording would pass those rows; the last tests therefore
 * spell out a number of the texts.
 */
#include <gtest/gtest.h>

#include "platform/bounded_text.h"
#include "service/errors.h"

namespace {

using service::AuthErrorCode;
using service::defaultMessage;
using service::Error;
using service::Json;
using service::mapServiceError;
using service::ServiceErrorContext;

// Gives the default text as a std::string, so that it can stand in a table cell beside literal
// texts.
std::string message(AuthErrorCode code) { return defaultMessage(code); }

// One call to mapServiceError and its expected outcome. With an empty code no mapping is expected,
// and message and failureReason are then not looked at.
struct MappingCase {
  std::string serviceMessage;
  Json errorObject;  // null: no "error" object
  std::optional<int> code;
  std::string message;
  // Empty means that the key must be absent from userInfo, not that its value is blank.
  std::optional<std::string> failureReason;
};

TEST(ServiceErrorMappingTest, MapsIdentifiersDetailsAndSpecialRows) {
  // Both fields of this entry are strings and its reason decides the code, 17023. A later row puts
  // the number 3 beside a known reason, and there no mapping is expected.
  const Json keyInvalid = {{"errors", {{{"reason", "keyInvalid"}, {"domain", "usageLimits"}}}}};
  // The text is split at its first colon: the detail of the "HTTP Error: 400" row has colons of
  // its own. Both halves are trimmed, so " USER_DISABLED : gone" gives USER_DISABLED and "gone",
  // and a detail of blanks alone counts as none, which brings back the default. In the blocking
  // row the braces inside the string "No {way}" must not end the object, and the stray brace after
  // "tail" must not extend it. Identifiers are matched by case, so "email_not_found" maps to
  // nothing.
  const std::vector<MappingCase> cases = {
      // Detail or default, trimmed at both ends.
      {"EMAIL_NOT_FOUND", nullptr, 17011, message(AuthErrorCode::kUserNotFound), {}},
      {"INVALID_PASSWORD :  The password is wrong. \n",
       nullptr,
       17009,
       "The password is wrong.",
       {}},
      {"INVALID_EMAIL", nullptr, 17008, message(AuthErrorCode::kInvalidEmail), {}},
      {"INVALID_EMAIL:", nullptr, 17008, message(AuthErrorCode::kInvalidEmail), {}},
      {"INVALID_EMAIL :   ", nullptr, 17008, message(AuthErrorCode::kInvalidEmail), {}},
      {" USER_DISABLED : gone", nullptr, 17005, "gone", {}},
      {"INVALID_LOGIN_CREDENTIALS", nullptr, 17004, message(AuthErrorCode::kInvalidCredential), {}},
      {"TOKEN_EXPIRED", nullptr, 17021, message(AuthErrorCode::kUserTokenExpired), {}},
      {"INVALID_ID_TOKEN", nullptr, 17017, message(AuthErrorCode::kInvalidUserToken), {}},
      {"INVALID_CODE", nullptr, 17044, message(AuthErrorCode::kInvalidVerificationCode), {}},
      {"INVALID_SESSION_INFO", nullptr, 17046, message(AuthErrorCode::kInvalidVerificationId), {}},
      {"INVALID_HOSTING_LINK_DOMAIN : x", nullptr, 17214, "x", {}},
      // Fixed defaults: the detail is dropped.
      {"EMAIL_EXISTS : someone has it",
       nullptr,
       17007,
       "The email address is already in use by another account.",
       {}},
      {"MISSING_IOS_APP_TOKEN : detail",
       nullptr,
       17053,
       message(AuthErrorCode::kMissingAppToken),
       {}},
      {"TENANT_ID_MISMATCH : d", nullptr, 17072, message(AuthErrorCode::kTenantIdMismatch), {}},
      {"UNSUPPORTED_TENANT_OPERATION : d",
       nullptr,
       17073,
       message(AuthErrorCode::kUnsupportedTenantOperation),
       {}},
      // The weak password's detail becomes the failure reason.
      {"WEAK_PASSWORD : Password should be at least 6 characters", nullptr, 17026,
       "The password must be 6 characters long or more.",
       "Password should be at least 6 characters"},
      {"WEAK_PASSWORD", nullptr, 17026, "The password must be 6 characters long or more.", {}},
      // Blocking functions: the first balanced object's error message.
      {"BLOCKING_FUNCTION_ERROR_RESPONSE : HTTP Error: 400, {\"error\":{\"message\":\"No {way}\"}} "
       "tail}",
       nullptr,
       17105,
       "No {way}",
       {}},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE : plain words", nullptr, 17105, "plain words", {}},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE : {\"error\":{\"code\":3}}",
       nullptr,
       17105,
       "Blocking cloud function returned an error.",
       {}},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE : {not json}", nullptr, 17105, "{not json}", {}},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE : {\"error\":{", nullptr, 17105, "{\"error\":{", {}},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE",
       nullptr,
       17105,
       "Blocking cloud function returned an error.",
       {}},
      // Unknown identifiers: the reasons of the "errors" list decide.
      {"API_KEY_INVALID", keyInvalid, 17023, message(AuthErrorCode::kInvalidApiKey), {}},
      {"X",
       {{"errors", {{{"reason", "keyInvalidForProject"}}}}},
       17023,
       message(AuthErrorCode::kInvalidApiKey),
       {}},
      {"X",
       {{"errors", {{{"reason", "other"}}, {{"reason", "ipRefererBlocked"}}}}},
       17028,
       message(AuthErrorCode::kAppNotAuthorized),
       {}},
      {"X", {{"errors", {{{"reason", "ipRefererBlocked"}, {"code", 3}}}}}, std::nullopt, "", {}},
      {"X", {{"errors", {{{"reason", "somethingElse"}}}}}, std::nullopt, "", {}},
      {"X", {{"errors", "keyInvalid"}}, std::nullopt, "", {}},
      {"email_not_found", nullptr, std::nullopt, "", {}},
      {"", nullptr, std::nullopt, "", {}},
      {"MISSING_RECAPTCHA_TOKEN", nullptr, std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    // Names the row in a failure report. Several rows share the text X, and only their expected
    // values tell them apart.
    SCOPED_TRACE(c.serviceMessage);
    // A new context for each row, so that no row sees the error object of the one before.
    ServiceErrorContext context;
    // The context holds a pointer, not a copy. It points into the table, which outlives the call;
    // for a null object the pointer is left as it was built.
    if (!c.errorObject.is_null()) context.errorObject = &c.errorObject;
    const auto error = mapServiceError(c.serviceMessage, context);
    // Here the right result is no error at all, and the checks below would read through an empty
    // optional, so the row ends early.
    if (!c.code) {
      EXPECT_FALSE(error.has_value());
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference the result. A failure ends the
    // whole test, so later rows do not run.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, *c.code);
    EXPECT_EQ(error->message, c.message);
    // Holds for each row that maps, even where the message text came from the service.
    EXPECT_TRUE(error->fromClient);
    // A lookup with find can tell a missing key from a stored value, which the two branches below
    // need.
    const auto reason = error->userInfo.find(service::kFailureReasonKey);
    if (c.failureReason) {
      ASSERT_NE(reason, error->userInfo.end());
      EXPECT_EQ(*reason, *c.failureReason);
    } else {
      EXPECT_EQ(reason, error->userInfo.end());
    }
  }
}

// Without a detail and without a context, the result depends on the identifier alone: its code,
// and the default text of that code.
TEST(ServiceErrorMappingTest, EveryIdentifierOfTheTableMapsToItsCode) {
  // Codes repeat on purpose: INVALID_IDP_RESPONSE, INVALID_PENDING_TOKEN and
  // INVALID_LOGIN_CREDENTIALS all give 17004. The identifier can therefore not be recovered from
  // the code.
  const std::vector<std::pair<std::string, int>> rows = {
      {"INVALID_CUSTOM_TOKEN", 17000},
      {"CREDENTIAL_MISMATCH", 17002},
      {"INVALID_IDP_RESPONSE", 17004},
      {"INVALID_PENDING_TOKEN", 17004},
      {"INVALID_LOGIN_CREDENTIALS", 17004},
      {"USER_DISABLED", 17005},
      {"OPERATION_NOT_ALLOWED", 17006},
      {"PASSWORD_LOGIN_DISABLED", 17006},
      {"EMAIL_EXISTS", 17007},
      {"INVALID_EMAIL", 17008},
      {"INVALID_IDENTIFIER", 17008},
      {"INVALID_PASSWORD", 17009},
      {"TOO_MANY_ATTEMPTS_TRY_LATER", 17010},
      {"EMAIL_NOT_FOUND", 17011},
      {"USER_NOT_FOUND", 17011},
      {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", 17014},
      {"INVALID_ID_TOKEN", 17017},
      {"TOKEN_EXPIRED", 17021},
      {"FEDERATED_USER_ID_ALREADY_LINKED", 17025},
      {"WEAK_PASSWORD", 17026},
      {"EXPIRED_OOB_CODE", 17029},
      {"INVALID_OOB_CODE", 17030},
      {"INVALID_MESSAGE_PAYLOAD", 17031},
      {"INVALID_SENDER", 17032},
      {"INVALID_RECIPIENT_EMAIL", 17033},
      {"MISSING_EMAIL", 17034},
      {"MISSING_IOS_BUNDLE_ID", 17036},
      {"MISSING_ANDROID_PACKAGE_NAME", 17037},
      {"UNAUTHORIZED_DOMAIN", 17038},
      {"INVALID_CONTINUE_URI", 17039},
      {"MISSING_CONTINUE_URI", 17040},
      {"INVALID_PHONE_NUMBER", 17042},
      {"INVALID_CODE", 17044},
      {"INVALID_SESSION_INFO", 17046},
      {"MISSING_APP_CREDENTIAL", 17047},
      {"INVALID_APP_CREDENTIAL", 17048},
      {"SESSION_EXPIRED", 17051},
      {"QUOTA_EXCEEDED", 17052},
      {"MISSING_IOS_APP_TOKEN", 17053},
      {"APP_NOT_VERIFIED", 17055},
      {"CAPTCHA_CHECK_FAILED", 17056},
      {"INVALID_PROVIDER_ID", 17071},
      {"TENANT_ID_MISMATCH", 17072},
      {"UNSUPPORTED_TENANT_OPERATION", 17073},
      {"MISSING_MFA_PENDING_CREDENTIAL", 17081},
      {"MISSING_MFA_ENROLLMENT_ID", 17082},
      {"INVALID_MFA_PENDING_CREDENTIAL", 17083},
      {"MFA_ENROLLMENT_NOT_FOUND", 17084},
      {"ADMIN_ONLY_OPERATION", 17085},
      {"UNVERIFIED_EMAIL", 17086},
      {"SECOND_FACTOR_EXISTS", 17087},
      {"SECOND_FACTOR_LIMIT_EXCEEDED", 17088},
      {"UNSUPPORTED_FIRST_FACTOR", 17089},
      {"EMAIL_CHANGE_NEEDS_VERIFICATION", 17090},
      {"MISSING_CLIENT_IDENTIFIER", 17093},
      {"MISSING_OR_INVALID_NONCE", 17094},
      {"BLOCKING_FUNCTION_ERROR_RESPONSE", 17105},
      {"PASSWORD_DOES_NOT_MEET_REQUIREMENTS", 17211},
      {"INVALID_HOSTING_LINK_DOMAIN", 17214},
  };
  for (const auto& [identifier, code] : rows) {
    SCOPED_TRACE(identifier);
    const auto error = mapServiceError(identifier);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, code);
    // The cast relies on the enumerators having the service error numbers as their values: 17011
    // selects the text of kUserNotFound.
    EXPECT_EQ(error->message, defaultMessage(static_cast<AuthErrorCode>(code)));
    // The comparison above would also hold if both texts were empty; this line catches a code that
    // has no default text.
    EXPECT_FALSE(error->message.empty());
  }
}

TEST(ServiceErrorMappingTest, FederatedIdAlreadyLinkedCarriesTheUpdatedCredential) {
  const Json reply = {
      {"providerId", "google.com"}, {"oauthAccessToken", "at"}, {"email", "a@example.com"}};
  ServiceErrorContext context;
  // The reply is passed by address and has to stay alive until the mapping is done.
  context.verifyAssertionReply = &reply;
  // Not const, because userInfo is read by indexing below and the variable is assigned again for
  // the later cases.
  auto error = mapServiceError("FEDERATED_USER_ID_ALREADY_LINKED : linked elsewhere", context);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 17025);
  // With a reply in the context the detail "linked elsewhere" is dropped in favour of the default
  // text.
  EXPECT_EQ(error->message, message(AuthErrorCode::kCredentialAlreadyInUse));
  EXPECT_EQ(error->userInfo[service::kEmailKey], "a@example.com");
  EXPECT_EQ(error->userInfo[service::kUpdatedCredentialKey]["accessToken"], "at");

  // Without a reply to take them from, the detail is the message.
  error = mapServiceError("FEDERATED_USER_ID_ALREADY_LINKED : linked elsewhere");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "linked elsewhere");
  // A reply is present but has nothing to build a credential from. The mapping still succeeds, and
  // the credential key must be left out rather than set to an empty value.
  const Json bare = {{"kind", "x"}};
  context.verifyAssertionReply = &bare;
  error = mapServiceError("FEDERATED_USER_ID_ALREADY_LINKED", context);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, message(AuthErrorCode::kCredentialAlreadyInUse));
  EXPECT_FALSE(error->userInfo.contains(service::kUpdatedCredentialKey));
}

TEST(ServiceErrorMappingTest, AnOverlongDetailIsCutOnACharacterBoundary) {
  // "é" is two bytes: the cut falls inside one of them and moves before it.
  const std::size_t kept = platform::kMaxMessageBytes - std::string_view("\u2026").size();
  // After kept - 1 bytes of x, the first byte of the two-byte character would just fit and the
  // second would not. Keeping only the first would leave invalid UTF-8.
  const std::string detail = std::string(kept - 1, 'x') + "\u00e9tail";
  // Another 1,048,576 bytes make the detail far longer than needed for a cut.
  const auto error = mapServiceError("INVALID_EMAIL : " + detail + std::string(1 << 20, 'y'));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 17008);
  // The cut moves back by one byte, so the result is one byte shorter than the cap: kept - 1 plus
  // three for the ellipsis.
  EXPECT_EQ(error->message, std::string(kept - 1, 'x') + "\u2026");
  EXPECT_EQ(mapServiceError("INVALID_EMAIL : short")->message, "short");
}

TEST(ServiceErrorMappingTest, MapsWebSignInErrors) {
  // An empty pageMessage stands for a page that sent no text. An empty reason means that the
  // failure reason is not checked for that row.
  struct Case {
    std::string code;
    std::optional<std::string> pageMessage;
    int expected;
    std::string message;
    std::optional<std::string> reason;
  };
  // The first three codes have a mapping of their own and show the page's text, or the default if
  // there is none. Other codes become 17063 with the default text, and the page's code and text
  // move into the failure reason: "closed" gives "[auth/popup-closed] - closed", and no text
  // leaves the part after the dash empty.
  const std::vector<Case> cases = {
      {"auth/invalid-oauth-client-id", "bad id", 17060, "bad id", {}},
      {"auth/invalid-oauth-client-id",
       std::nullopt,
       17060,
       message(AuthErrorCode::kInvalidClientId),
       {}},
      {"auth/network-request-failed",
       std::nullopt,
       17061,
       message(AuthErrorCode::kWebNetworkRequestFailed),
       {}},
      {"auth/internal-error", "boom", 17062, "boom", {}},
      {"auth/popup-closed", "closed", 17063,
       message(AuthErrorCode::kWebSignInUserInteractionFailure), "[auth/popup-closed] - closed"},
      {"auth/other", std::nullopt, 17063, message(AuthErrorCode::kWebSignInUserInteractionFailure),
       "[auth/other] - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Error error = service::mapWebSignInError(c.code, c.pageMessage);
    EXPECT_EQ(error.code, c.expected);
    EXPECT_EQ(error.message, c.message);
    if (c.reason) {
      EXPECT_EQ(error.userInfo[service::kFailureReasonKey], *c.reason);
    }
  }
}

TEST(ErrorMessagesTest, DefaultMessagesAreVerbatim) {
  // The bytes E2 80 99 are the UTF-8 form of a curly apostrophe, while "isn't" has the plain one.
  // The hex escape ends before the t only because t is no hex digit.
  EXPECT_EQ(message(AuthErrorCode::kInvalidUserToken),
            "This user's credential isn't valid for this project. This can happen if the user's "
            "token has been tampered with, or if the user doesn\xE2\x80\x99t belong to the project "
            "associated with the API key used in your request.");
  EXPECT_EQ(message(AuthErrorCode::kNetworkError),
            "Network error (such as timeout, interrupted connection or unreachable host) has "
            "occurred.");
  EXPECT_EQ(message(AuthErrorCode::kInternalError),
            "An internal error has occurred, print and inspect the error details for more "
            "information.");
  EXPECT_EQ(message(AuthErrorCode::kCaptchaCheckFailed),
            "The reCAPTCHA response token provided is either invalid, expired or already");
  // These two codes share one text, and so does the next pair, so they are compared with each
  // other.
  EXPECT_EQ(message(AuthErrorCode::kAppVerificationUserInteractionFailure),
            message(AuthErrorCode::kWebSignInUserInteractionFailure));
  EXPECT_EQ(message(AuthErrorCode::kInvalidMessagePayload),
            message(AuthErrorCode::kInvalidActionCode));
  // Only the start is compared; the rest of the link is left open.
  EXPECT_TRUE(message(AuthErrorCode::kRecaptchaSdkNotLinked)
                  .starts_with("The reCAPTCHA SDK is not linked to your app. See https://"));
  EXPECT_EQ(message(AuthErrorCode::kMalformedJwt),
            "Failed to parse JWT. Check the userInfo dictionary for the full token.");
}

TEST(ErrorMessagesTest, AnEmptyMessageGetsTheDefault) {
  // An empty text means "use the default", so an error cannot be given a blank message this way.
  EXPECT_EQ(service::authError(AuthErrorCode::kWrongPassword, "").message,
            "The password is invalid or the user does not have a password.");
  EXPECT_EQ(service::authError(AuthErrorCode::kWrongPassword, "own").message, "own");
  EXPECT_EQ(service::errorName(AuthErrorCode::kWrongPassword), "ERROR_WRONG_PASSWORD");
}

}  // namespace
