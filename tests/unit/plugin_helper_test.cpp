// The page objects the helper builds, the "auth/" codes, the three rejection kinds and the log
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationHelper.h"
#include "FirebaseAuthenticationPlugin/Results.h"
#include "FirebaseAuthenticationPlugin/RuntimeError.h"
#include "platform/bridge/bridge_value.h"
#include "platform/bridge/logger.h"
#include "service/errors.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using plugin::FirebaseAuthenticationHelper;
using Helper = FirebaseAuthenticationHelper;
using service::AuthErrorCode;
using C = service::AuthErrorCode;

// Each field has a different value, so the merged output shows whether a token came from the
// credential or from the other arguments.
service::AuthCredential oauthCredential() {
  service::AuthCredential credential;
  credential.kind = service::AuthCredential::Kind::kOAuth;
  credential.providerId = "twitter.com";
  credential.accessToken = "credential-access";
  credential.idToken = "credential-id";
  credential.secret = "credential-secret";
  return credential;
}

TEST(SignInResultTest, NothingGivenIsThreeNulls) {
  // All three keys are present even when nothing is given, so the page can read each one without
  // first testing that it exists.
  auto result = Helper::createSignInResult(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(result.dump(), R"({"user":null,"credential":null,"additionalUserInfo":null})");
}

TEST(SignInResultTest, ADisplayNameWithoutUserGivesAUserOfOnlyThatName) {
  // The trailing display name is enough to create a user object by itself. That object has the one
  // key, without the nulls a real user's absent fields would get.
  auto result =
      Helper::createSignInResult(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, "Ada Lovelace");
  EXPECT_EQ(result["user"].dump(), R"({"displayName":"Ada Lovelace"})");
  // With neither a user nor a name there is no object at all, which the sign-in result above turns
  // into null.
  EXPECT_EQ(Helper::createUserResult(std::nullopt), std::nullopt);
}

TEST(UserResultTest, AbsentFieldsAreNullsAndEveryKeyIsThere) {
  // Only the uid is set, so the expected text shows how each gap is filled: null for absent text,
  // false for flags, an empty list for providerData and an empty object for metadata.
  service::User user;
  user.uid = "u1";
  auto result = Helper::createUserResult(user);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(),
            R"({"displayName":null,"email":null,"emailVerified":false,"isAnonymous":false,)"
            R"("metadata":{},"phoneNumber":null,"photoUrl":null,"providerData":[],)"
            R"("providerId":"firebase","tenantId":null,"uid":"u1"})");
}

TEST(UserResultTest, AFullUserKeepsEveryValueAndAGivenNameWins) {
  auto user = testing_support::sampleUser();
  auto result = Helper::createUserResult(user);
  ASSERT_TRUE(result);
  // The creation time keeps its fraction, 1700000000000.5, because metadata times are passed on as
  // they are; the ID-token times further down are cut to whole milliseconds instead. The entry in
  // providerData names its own provider, "password", while the user itself reports "firebase".
  EXPECT_EQ(result->dump(),
            R"({"displayName":"Ada","email":"ada@example.com","emailVerified":true,)"
            R"("isAnonymous":false,"metadata":{"creationTime":1700000000000.5,)"
            R"("lastSignInTime":1700000100000.0},"phoneNumber":"+15550100",)"
            R"("photoUrl":"https://example.com/ada.png","providerData":[{"displayName":"Ada",)"
            R"("email":"ada@example.com","phoneNumber":null,"photoUrl":null,)"
            R"("providerId":"password","uid":"ada@example.com"}],"providerId":"firebase",)"
            R"("tenantId":"tenant-1","uid":"uid-1"})");
  // The user already has the name "Ada", so this shows that the argument overrides an existing
  // name and does not merely fill a gap.
  EXPECT_EQ((*Helper::createUserResult(user, "Given"))["displayName"], "Given");
}

TEST(UserResultTest, MetadataLeavesOutAMissingDate) {
  service::UserMetadata metadata;
  // lastSignInTime stays unset. Its key is then missing from the result, unlike a user's absent
  // text fields, which come out as null.
  metadata.creationTime = 1.25;
  EXPECT_EQ(Helper::createUserMetadataResult(metadata).dump(), R"({"creationTime":1.25})");
  EXPECT_EQ(Helper::createUserMetadataResult({}).dump(), "{}");
}

TEST(CredentialResultTest, KeysComeInOrderAndLaterValuesReplaceEarlierOnes) {
  // After the credential come the ID token, nonce, access token, authorization code and server
  // auth code. They are all optional text, so a swapped pair is easy to miss when reading a call.
  auto result = Helper::createCredentialResult(oauthCredential(), std::nullopt, "raw-nonce",
                                               "input-access", std::nullopt, "server-code");
  ASSERT_TRUE(result);
  // The input's access token replaces the credential's in its first place; the secret stays.
  EXPECT_EQ(result->dump(),
            R"({"providerId":"twitter.com","accessToken":"input-access",)"
            R"("idToken":"credential-id","secret":"credential-secret","nonce":"raw-nonce",)"
            R"("serverAuthCode":"server-code"})");
}

TEST(CredentialResultTest, OnlyOAuthCredentialsContributeTheirTokens) {
  // The password is stored in this credential, and the expected text shows that it does not reach
  // the page: a credential that is not OAuth contributes its providerId and nothing else.
  auto email = service::AuthClient::emailCredential("a@b.c", "secret-password");
  EXPECT_EQ(Helper::createCredentialResult(email, std::nullopt, std::nullopt, std::nullopt, "code",
                                           std::nullopt)
                ->dump(),
            R"({"providerId":"password","authorizationCode":"code"})");
}

TEST(CredentialResultTest, NothingWithoutCredentialOrTokens) {
  // With nothing to report the result is no object rather than an empty one, so the caller can put
  // null under "credential".
  EXPECT_EQ(Helper::createCredentialResult(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt),
            std::nullopt);
  // A server auth code alone makes no credential object.
  EXPECT_EQ(Helper::createCredentialResult(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, "server-code"),
            std::nullopt);
  // A single ID token is enough to make an object. It has no providerId, because that key comes
  // from the credential.
  EXPECT_EQ(Helper::createCredentialResult(std::nullopt, "id", std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt)
                ->dump(),
            R"({"idToken":"id"})");
}

TEST(AdditionalUserInfoResultTest, ProfileAndUsernameAreLeftOutWhenAbsent) {
  service::AdditionalUserInfo info;
  info.providerId = "google.com";
  info.isNewUser = true;
  // An absent profile or username has no key in the result, not even a null one.
  EXPECT_EQ(Helper::createAdditionalUserInfoResult(info)->dump(),
            R"({"isNewUser":true,"providerId":"google.com"})");
  EXPECT_EQ(Helper::createAdditionalUserInfoResult(std::nullopt), std::nullopt);

  // The profile mixes text, a number, a flag and a null inside a list to show that nested values
  // survive the conversion. Its keys come out sorted, so "langs" precedes "name" although it is
  // written second.
  info.profile = Json{{"name", "Ada"}, {"langs", {"en", 1, true, nullptr}}};
  info.username = "ada";
  EXPECT_EQ(Helper::createAdditionalUserInfoResult(info)->dump(),
            R"({"isNewUser":true,"profile":{"langs":["en",1,true,null],"name":"Ada"},)"
            R"("providerId":"google.com","username":"ada"})");
}

TEST(AdditionalUserInfoResultTest, AProfileTheBridgeCannotCarryBecomesEmpty) {
  service::AdditionalUserInfo info;
  info.providerId = "github.com";
  // One value without a JSON form, two levels down, empties the whole profile: "name" is lost as
  // well, although it could be carried. ID-token claims are handled differently and are dropped
  // one by one.
  info.profile = Json{{"name", "Ada"}, {"avatar", {{"bytes", Json::binary({1, 2, 3})}}}};
  EXPECT_EQ((*Helper::createAdditionalUserInfoResult(info))["profile"].dump(), "{}");
  // An array is replaced by an empty object too, so a profile that is present reaches the page as
  // an object whatever its source form.
  info.profile = Json::array({1, 2});  // not a dictionary
  EXPECT_EQ((*Helper::createAdditionalUserInfoResult(info))["profile"].dump(), "{}");
}

// toBridgeValue gives either a complete copy or nothing; it does not return a value with parts
// missing. The profile and claims results above and below follow from this, depending on whether
// they convert the whole or one entry at a time.
TEST(BridgeValueTest, ValuesWithoutAPageFormAnywhereInsideAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Json value;
    bool carried;
  };
  // Binary data, NaN and infinity have no JSON form and are refused at any depth, as in
  // {"deep":[1,[2,inf]]}. The last value is the largest unsigned 64-bit integer, 2^64 - 1, which
  // has to come through without turning negative or losing digits.
  const Case cases[] = {
      {Json{{"a", {1, 2.5, "x", false, nullptr}}, {"b", {{"c", -3}}}}, true},
      {Json::binary({0xff}), false},
      {Json{{"a", {{"b", {1, Json::binary({1})}}}}}, false},
      {Json(nan), false},
      {Json{{"deep", {1, {2, inf}}}}, false},
      {Json(18446744073709551615ull), true},
  };
  for (const auto& c : cases) {
    auto converted = platform::toBridgeValue(c.value);
    EXPECT_EQ(converted.has_value(), c.carried) << c.value.dump();
    if (converted) {
      // Being accepted is not enough: the converted value must also print exactly like its source.
      EXPECT_EQ(converted->dump(), c.value.dump());
    }
  }
  // Builds 10000 arrays nested in each other around the number 1. Each part is plain JSON, so the
  // refusal below can come from the depth alone.
  Json deep = 1;
  for (int i = 0; i < 10000; ++i) {
    Json outer = Json::array();
    // Moving keeps each round cheap. Copying would duplicate the whole nest built so far, and the
    // cost would grow with the square of the depth.
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_FALSE(platform::toBridgeValue(deep));
}

TEST(IdTokenResultTest, TimesAreTruncatedMillisecondsAndUncarriableClaimsDropped) {
  service::AuthTokenResult token;
  token.token = "header.payload.signature";
  // In milliseconds this is 1700000000999.9, and the expected 1700000000999 shows that the
  // fraction is cut off. Rounding would give 1700000001000, a time later than the real one.
  token.authDate = 1700000000.9999;
  token.expirationDate = 1700003600;
  token.issuedAtDate = 1700000000;
  token.signInProvider = "password";
  // Claims are converted one at a time: "blob" and "nested" cannot be carried and disappear, while
  // "admin", "roles" and "sub" stay.
  token.claims = Json{{"admin", true},
                      {"roles", {"a", "b"}},
                      {"blob", Json::binary({1})},
                      {"nested", {{"bad", std::numeric_limits<double>::infinity()}}},
                      {"sub", "uid-1"}};
  // The second factor is not set in this token, and it comes out as empty text, not as null or a
  // missing key.
  EXPECT_EQ(plugin::GetIdTokenResultResult(token).toJSObject().dump(),
            R"({"authTime":1700000000999,"expirationTime":1700003600000,)"
            R"("issuedAtTime":1700000000000,"signInProvider":"password","signInSecondFactor":"",)"
            R"("claims":{"admin":true,"roles":["a","b"],"sub":"uid-1"}})");
  // Without a token the page gets an empty object, with no zero times that could be mistaken for
  // real dates.
  EXPECT_EQ(plugin::GetIdTokenResultResult(std::nullopt).toJSObject().dump(), "{}");

  // NaN and 1e300 seconds have no 64-bit millisecond value, and converting such a double to an
  // integer is undefined in C++. Both are expected to come out as 0.
  token.authDate = std::numeric_limits<double>::quiet_NaN();
  token.expirationDate = 1e300;
  auto odd = plugin::GetIdTokenResultResult(token).toJSObject();
  EXPECT_EQ(odd["authTime"], 0);
  EXPECT_EQ(odd["expirationTime"], 0);
}

TEST(TrackingStatusTest, SystemStatusesBecomeTheirTexts) {
  // Four numbers have a text of their own. Numbers outside 0 to 3, on either side, fall back to
  // "prompt", the same answer that 0 gives.
  const std::pair<int, const char*> cases[] = {{0, "prompt"},  {1, "restricted"}, {2, "denied"},
                                               {3, "granted"}, {4, "prompt"},     {-1, "prompt"}};
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(plugin::CheckAppTrackingTransparencyPermissionResult(status).toJSObject().dump(),
              std::string(R"({"status":")") + text + "\"}")
        << status;
  }
}

TEST(ActionCodeSettingsTest, EachKeyAppliesOnlyWithItsType) {
  using testing_support::describe;
  struct Case {
    const char* name;
    std::string options;
    Json expected;
  };
  const Json none = nullptr;
  // Builds the expected description in the client's terms, not the page's: the page's iOS.bundleId
  // appears as iOSBundleId, and its installApp as installIfNotAvailable. The android argument
  // comes before the domain, the reverse of the order inside the object.
  auto settings = [](Json url, bool inApp, Json bundle, Json android, Json domain) {
    return Json{{"url", url},
                {"handleCodeInApp", inApp},
                {"iOSBundleId", bundle},
                {"linkDomain", domain},
                {"android", android}};
  };
  // An option of the wrong type is treated as absent and raises no error, so {"url":5} gives the
  // same settings as {}. The android block depends on packageName: without it, installApp and
  // minimumVersion are ignored too. With it, a non-boolean installApp such as "yes" counts as
  // false.
  const Case cases[] = {
      {"empty object", "{}", settings(none, false, none, none, none)},
      {"everything",
       R"({"url":"https://example.com/finish?x=1","handleCodeInApp":true,"iOS":{"bundleId":"dev.app"},)"
       R"("android":{"packageName":"dev.app.android","installApp":true,"minimumVersion":"12"},)"
       R"("linkDomain":"links.example.com"})",
       settings("https://example.com/finish?x=1", true, "dev.app",
                Json{{"packageName", "dev.app.android"},
                     {"installIfNotAvailable", true},
                     {"minimumVersion", "12"}},
                "links.example.com")},
      {"url of another type", R"({"url":5})", settings(none, false, none, none, none)},
      {"url that does not parse", R"({"url":"not a url"})",
       settings(none, false, none, none, none)},
      {"flag of another type", R"({"handleCodeInApp":"true"})",
       settings(none, false, none, none, none)},
      {"iOS without text bundleId", R"({"iOS":{"bundleId":7}})",
       settings(none, false, none, none, none)},
      {"android without packageName", R"({"android":{"installApp":true,"minimumVersion":"3"}})",
       settings(none, false, none, none, none)},
      {"android defaults", R"({"android":{"packageName":"p","installApp":"yes"}})",
       settings(
           none, false, none,
           Json{{"packageName", "p"}, {"installIfNotAvailable", false}, {"minimumVersion", none}},
           none)},
      {"linkDomain of another type", R"({"linkDomain":["x"]})",
       settings(none, false, none, none, none)},
  };
  for (const auto& c : cases) {
    auto result = Helper::createActionCodeSettings(JSObject::parse(c.options));
    EXPECT_EQ(describe(result), c.expected) << c.name;
  }
  // No options object gives no settings, whereas the empty object in the first case above gives
  // settings made of defaults.
  EXPECT_EQ(Helper::createActionCodeSettings(std::nullopt), std::nullopt);
}

// The client codes that reach the page without an "auth/" code, each left out on purpose. A code
// added to the client must be mapped or added here.
const std::set<AuthErrorCode> kUnmapped = {
    C::kWebSignInUserInteractionFailure,
    C::kLocalPlayerNotAuthenticated,
    C::kInvalidProviderId,
    C::kTenantIdMismatch,
    C::kUnsupportedTenantOperation,
    C::kRejectedCredential,
    C::kGameKitNotLinked,
    C::kSecondFactorRequired,
    C::kMissingMultiFactorSession,
    C::kMissingMultiFactorInfo,
    C::kInvalidMultiFactorSession,
    C::kMultiFactorInfoNotFound,
    C::kAdminRestrictedOperation,
    C::kUnverifiedEmail,
    C::kSecondFactorAlreadyEnrolled,
    C::kMaximumSecondFactorCountExceeded,
    C::kUnsupportedFirstFactor,
    C::kEmailChangeNeedsVerification,
    C::kMissingClientIdentifier,
    C::kMissingOrInvalidNonce,
    C::kBlockingCloudFunctionError,
    C::kRecaptchaNotEnabled,
    C::kMissingRecaptchaToken,
    C::kInvalidRecaptchaToken,
    C::kInvalidRecaptchaAction,
    C::kMissingClientType,
    C::kMissingRecaptchaVersion,
    C::kInvalidRecaptchaVersion,
    C::kInvalidReqType,
    C::kRecaptchaSdkNotLinked,
    C::kRecaptchaSiteKeyMissing,
    C::kRecaptchaActionCreationFailed,
    C::kPasswordDoesNotMeetRequirements,
    C::kInvalidHostingLinkDomain,
};

// The mapped codes whose string is not the client's own name ("ERROR_WRONG_PASSWORD") in lower
// case with dashes.
const std::map<AuthErrorCode, std::string> kRenamed = {
    {C::kMissingEmail, "invalid-email"},
    {C::kMissingAndroidPackageName, "missing-android-pkg-name"},
    {C::kSessionExpired, "code-expired"},
    {C::kMissingAppToken, "missing-apns-token"},
    {C::kWebContextAlreadyPresented, "cancelled-popup-request"},
    {C::kWebContextCancelled, "popup-closed-by-user"},
    {C::kAppVerificationUserInteractionFailure, "app-verification-user-interaction-failure"},
    {C::kInvalidClientId, "invalid-oauth-client-id"},
    {C::kWebNetworkRequestFailed, "network-request-failed"},
    {C::kWebInternalError, "internal-error"},
};

// Derives the page string from the client's own name: "ERROR_WRONG_PASSWORD" loses its first six
// characters, then becomes "wrong-password". The prefix is cut by length without being compared,
// so each name passed in has to begin with "ERROR_".
std::string lowerCaseName(AuthErrorCode code) {
  std::string name = service::errorName(code).substr(std::string_view("ERROR_").size());
  for (char& c : name) c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
  return name;
}

TEST(ErrorCodeTest, EveryClientCodeIsMappedOrListedAsUnmapped) {
  const auto codes = service::allErrorCodes();
  for (const auto code : codes) {
    const auto string = Helper::convertErrorCodeToString(static_cast<int>(code));
    // A code has a string exactly when it is not in kUnmapped. A new client code in neither place
    // fails here, and so does a code that is mapped while still listed as unmapped.
    EXPECT_EQ(string.has_value(), !kUnmapped.contains(code))
        << static_cast<int>(code) << " " << service::errorName(code);
    if (string) {
      const auto renamed = kRenamed.find(code);
      // The renamed list is consulted first. A string that is not in it must follow from the
      // client's name, so a typing error in the mapping shows up here.
      EXPECT_EQ(*string, renamed != kRenamed.end() ? renamed->second : lowerCaseName(code))
          << static_cast<int>(code);
    }
  }
  // The check in the other direction: each listed code must still be one of the client's, and
  // occur once there, so the list cannot keep entries for codes that are gone.
  for (const auto code : kUnmapped)
    EXPECT_EQ(std::ranges::count(codes, code), 1) << static_cast<int>(code);
  // An entry equal to the derived name would be pointless, so this keeps the renamed list down to
  // real exceptions.
  for (const auto& [code, string] : kRenamed) {
    EXPECT_NE(string, lowerCaseName(code)) << "not renamed: " << static_cast<int>(code);
  }
}

TEST(ErrorCodeTest, OnlyClientCodesMap) {
  const auto codes = service::allErrorCodes();
  const auto isCode = [&](int number) {
    return std::ranges::count(codes, static_cast<AuthErrorCode>(number)) > 0;
  };
  // The range runs past both ends of the numbers used in these tests, 17008 to 17999, so it covers
  // the gaps between client codes as well as the numbers just outside them.
  for (int number = 16900; number <= 18100; ++number) {
    if (!isCode(number)) {
      EXPECT_EQ(Helper::convertErrorCodeToString(number), std::nullopt) << number;
    }
  }
  // The negative of a mapped code and the limits of int must miss as well; -17008 would match if
  // the sign were dropped somewhere.
  for (int number :
       {0, -1, -17008, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    EXPECT_EQ(Helper::convertErrorCodeToString(number), std::nullopt) << number;
  }
}

// Three strings stand for two codes each, a plain and a web form of one failure; no other string
// is shared.
TEST(ErrorCodeTest, OnlyThePlainAndWebFormsShareAString) {
  // Groups the client's numbers by the string they map to. A string standing for one code ends up
  // with a set of size 1.
  std::map<std::string, std::set<int>> numbersByString;
  for (const auto code : service::allErrorCodes()) {
    if (auto string = Helper::convertErrorCodeToString(static_cast<int>(code))) {
      numbersByString[*string].insert(static_cast<int>(code));
    }
  }
  // Removes the strings that belong to a single code, so that just the shared ones are left for
  // the comparison.
  std::erase_if(numbersByString, [](const auto& entry) { return entry.second.size() < 2; });
  EXPECT_EQ(numbersByString, (std::map<std::string, std::set<int>>{
                                 {"internal-error", {17062, 17999}},
                                 {"invalid-email", {17008, 17034}},
                                 {"network-request-failed", {17020, 17061}},
                             }));
}

TEST(ErrorCodeTest, SharedStringsAndMisses) {
  using service::Error;
  struct Case {
    std::optional<Error> error;
    std::optional<std::string> code;
  };
  // createErrorCode puts "auth/" in front of the mapped string. Since 17034 and 17008 both give
  // "auth/invalid-email", the page cannot tell these two failures apart by code and has only the
  // message to go by.
  const Case cases[] = {
      {Error::client(17034, "m"), "auth/invalid-email"},
      {Error::client(17008, "m"), "auth/invalid-email"},
      {Error::client(17061, "m"), "auth/network-request-failed"},
      {Error::client(17020, "m"), "auth/network-request-failed"},
      {Error::client(17062, "m"), "auth/internal-error"},
      {Error::client(17999, "m"), "auth/internal-error"},
      {Error::client(17063, "m"), std::nullopt},
      {Error::client(0, "m"), std::nullopt},
      // Not the client's: a provider or system failure with a number that happens to match.
      {Error::other("m", 17008), std::nullopt},
      {plugin::RuntimeError("m").toError(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The -1 is a label for the case without an error, so a failure there can still be recognised
    // in the output.
    EXPECT_EQ(Helper::createErrorCode(c.error), c.code) << (c.error ? c.error->code : -1);
  }
}

// Hands out a plugin call and stores its answer in the same object. The callback captures this, so
// a Rejection must stay alive and in place, without being copied or moved, until its call has been
// answered.
struct Rejection {
  std::optional<platform::CallAnswer> answer;
  platform::PluginCallPtr call() {
    return std::make_shared<platform::PluginCall>(
        "1", "m", JSObject::object(), [this](const platform::CallAnswer& a) { answer = a; });
  }
  // Before an answer arrives the text is empty. That differs from "reject: ", which is what a
  // rejection with an empty message looks like, so the two cannot be confused.
  std::string text() const { return answer ? testing_support::describe(*answer) : ""; }
};

TEST(RejectionTest, PlainRejectionsAreNotLogged) {
  // The capture is created first so that a line written during the rejection would be seen by the
  // check at the end.
  platform::LogCapture log;
  Rejection rejection;
  // The argument is text, so this takes the form of rejectCall that sends the message alone. The
  // form taking an Error, used in the next test, also writes a log line.
  Helper::rejectCall(rejection.call(), std::string("email must be provided."));
  EXPECT_EQ(rejection.text(), "reject: email must be provided.");
  EXPECT_TRUE(log.lines().empty());
}

TEST(RejectionTest, LoggedRejectionsWriteTheLineThenCarryTheCode) {
  platform::LogCapture log;
  Rejection client;
  // The number 17009 belongs to the client and maps to "wrong-password", so the answer shows a
  // code in brackets.
  Helper::rejectCall(client.call(), service::Error::client(17009, "The password is invalid."));
  EXPECT_EQ(client.text(), "reject [auth/wrong-password]: The password is invalid.");
  Rejection own;
  // A RuntimeError becomes an error that is not the client's, so its rejection has no code, but it
  // is logged in the same way.
  Helper::rejectCall(own.call(), plugin::RuntimeError("No user is signed in.").toError());
  EXPECT_EQ(own.text(), "reject: No user is signed in.");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"[ FirebaseAuthentication ]  The password is invalid.",
                                      "[ FirebaseAuthentication ]  No user is signed in."}));
}

TEST(RejectionTest, FailedSignInPrefersTheFlowsMessageAndTakesTheCodeFromTheError) {
  platform::LogCapture log;
  const auto error = service::Error::client(17020, "Network error.");
  struct Case {
    std::optional<std::string> message;
    std::optional<service::Error> error;
    const char* expected;
  };
  // Message and code are chosen separately. In the first case the text comes from the flow, "Sign
  // in canceled.", while the code still comes from error 17020 and reads network-request-failed.
  // Without an error there is no code, and without either the message is empty.
  const Case cases[] = {
      {"Sign in canceled.", error, "reject [auth/network-request-failed]: Sign in canceled."},
      {std::nullopt, error, "reject [auth/network-request-failed]: Network error."},
      {"Link canceled.", std::nullopt, "reject: Link canceled."},
      {std::nullopt, std::nullopt, "reject: "},
  };
  for (const auto& c : cases) {
    Rejection rejection;
    Helper::rejectFailedSignIn(rejection.call(), c.message, c.error);
    EXPECT_EQ(rejection.text(), c.expected);
  }
  // Each of the four cases writes one line. The last has nothing to say, and its line is the bare
  // prefix with its two trailing spaces.
  EXPECT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines()[3], "[ FirebaseAuthentication ]  ");
}

TEST(QueryParametersTest, EscapesAreResolvedBeforeAndAfterTheSplit) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* link;
    Map expected;
  };
  // What a bad escape costs depends on the pass that meets it. "%zz" fails in the first pass, over
  // the whole query, and the result is empty. "%25zz" becomes "%zz" in that pass and fails in the
  // second, which drops that one pair and keeps good=1. A part without "=" is skipped, and the
  // last of several equal keys wins.
  const Case cases[] = {
      {"https://x.test/a?mode=signIn&oobCode=abc", {{"mode", "signIn"}, {"oobCode", "abc"}}},
      // An encoded "=" stays in the value; an encoded "&" splits, as escapes go first.
      {"https://x.test/?oobCode=a%3Db&mode=signIn", {{"mode", "signIn"}, {"oobCode", "a=b"}}},
      {"https://x.test/?a=1%26b%3D2", {{"a", "1"}, {"b", "2"}}},
      // Twice-encoded values are decoded twice.
      {"https://x.test/?k=%2541", {{"k", "A"}}},
      {"https://x.test/?flag&k=v&k=w", {{"k", "w"}}},
      {"https://x.test/?k=%E2%82%AC", {{"k", "\xE2\x82\xAC"}}},
      {"https://x.test/?k=%zz", {}},
      // The client's decoder: no NUL, UTF-8 only, as in its sign-in link test.
      {"https://x.test/?oobCode=%00&k=v", {}},
      {"https://x.test/?oobCode=%FF&k=v", {}},
      {"https://x.test/?bad=%25zz&good=1", {{"good", "1"}}},
      {"https://x.test/path", {}},
      {"not a url", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Helper::queryParameters(c.link), c.expected) << c.link;
  }
}

TEST(ParseURLTest, OnlyAbsoluteURLsRead) {
  EXPECT_EQ(Helper::parseURL("https://example.com/a.png"), "https://example.com/a.png");
  // The text comes back as it was given: no slash is added after a bare host name.
  EXPECT_EQ(Helper::parseURL("https://example.com"), "https://example.com");
  EXPECT_EQ(Helper::parseURL("relative/path.png"), std::nullopt);
  // A space makes the address unreadable as a URL, and it is refused instead of being escaped.
  EXPECT_EQ(Helper::parseURL("https://exa mple.com"), std::nullopt);
  EXPECT_EQ(Helper::parseURL(""), std::nullopt);
}

}  // namespace
