/*
 * Turns the client's sign-in data into the JSON objects handed to the page, reads the page's
 * action-code options back into client settings, and rejects bridge calls with a message and,
 * where one is known, a code. The sign-in result is assembled from separate builders for user,
 * credential and additional user info; a builder returns no value when it has nothing to show, and
 * the assembler writes that as null. Rejections built from an error take their code from a fixed
 * number table. No state is kept between calls: each result depends on the arguments and the
 * constant table.
 */
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationHelper.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/bridge/bridge_value.h"
#include "platform/bridge/logger.h"
#include "service/email_link.h"

namespace plugin {
namespace {

using platform::JSObject;

// Keeps the key present with a JSON null, so a missing text still shows up in the result; builders
// that prefer to drop the key test the optional themselves.
JSObject textOrNull(const std::optional<std::string>& text) {
  return text ? JSObject(*text) : JSObject(nullptr);
}

// Client error numbers and their code strings.
constexpr std::array<std::pair<int, const char*>, 57> kErrorCodes{{
    {17000, "invalid-custom-token"},
    {17002, "custom-token-mismatch"},
    {17004, "invalid-credential"},
    {17005, "user-disabled"},
    {17006, "operation-not-allowed"},
    {17007, "email-already-in-use"},
    {17008, "invalid-email"},
    {17009, "wrong-password"},
    {17010, "too-many-requests"},
    {17011, "user-not-found"},
    {17012, "account-exists-with-different-credential"},
    {17014, "requires-recent-login"},
    {17015, "provider-already-linked"},
    {17016, "no-such-provider"},
    {17017, "invalid-user-token"},
    {17020, "network-request-failed"},
    {17021, "user-token-expired"},
    {17023, "invalid-api-key"},
    {17024, "user-mismatch"},
    {17025, "credential-already-in-use"},
    {17026, "weak-password"},
    {17028, "app-not-authorized"},
    {17029, "expired-action-code"},
    {17030, "invalid-action-code"},
    {17031, "invalid-message-payload"},
    {17032, "invalid-sender"},
    {17033, "invalid-recipient-email"},
    {17034, "invalid-email"},
    {17036, "missing-ios-bundle-id"},
    {17037, "missing-android-pkg-name"},
    {17038, "unauthorized-domain"},
    {17039, "invalid-continue-uri"},
    {17040, "missing-continue-uri"},
    {17041, "missing-phone-number"},
    {17042, "invalid-phone-number"},
    {17043, "missing-verification-code"},
    {17044, "invalid-verification-code"},
    {17045, "missing-verification-id"},
    {17046, "invalid-verification-id"},
    {17047, "missing-app-credential"},
    {17048, "invalid-app-credential"},
    {17051, "code-expired"},
    {17052, "quota-exceeded"},
    {17053, "missing-apns-token"},
    {17054, "notification-not-forwarded"},
    {17055, "app-not-verified"},
    {17056, "captcha-check-failed"},
    {17057, "cancelled-popup-request"},
    {17058, "popup-closed-by-user"},
    {17059, "app-verification-user-interaction-failure"},
    {17060, "invalid-oauth-client-id"},
    {17061, "network-request-failed"},
    {17062, "internal-error"},
    {17067, "null-user"},
    {17995, "keychain-error"},
    {17999, "internal-error"},
    {18000, "malformed-jwt"},
}};

// Lets the unique_ptr release the libcurl handle on every way out of `readURL`, including a failed
// parse.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Returns null both when libcurl cannot allocate a handle and when the text does not parse, so
// callers cannot tell the two apart.
UrlHandle readURL(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

}  // namespace

JSObject FirebaseAuthenticationHelper::createSignInResult(
    const std::optional<service::AuthCredential>& credential,
    const std::optional<service::User>& user, const OptionalText& idToken,
    const OptionalText& nonce, const OptionalText& accessToken, const OptionalText& serverAuthCode,
    const std::optional<service::AdditionalUserInfo>& additionalUserInfo,
    const OptionalText& displayName, const OptionalText& authorizationCode) {
  auto userResult = createUserResult(user, displayName);
  // The parameter order differs from this function's own: the authorization code goes before the
  // server auth code here. All five are optional texts, so the compiler would not notice a swap.
  auto credentialResult = createCredentialResult(credential, idToken, nonce, accessToken,
                                                 authorizationCode, serverAuthCode);
  auto additionalUserInfoResult = createAdditionalUserInfoResult(additionalUserInfo);
  JSObject result = JSObject::object();
  // All three keys are written on every path, null standing for a missing part, so the page can
  // read them without testing for the key first.
  result["user"] = userResult ? std::move(*userResult) : JSObject(nullptr);
  result["credential"] = credentialResult ? std::move(*credentialResult) : JSObject(nullptr);
  result["additionalUserInfo"] =
      additionalUserInfoResult ? std::move(*additionalUserInfoResult) : JSObject(nullptr);
  return result;
}

std::optional<JSObject> FirebaseAuthenticationHelper::createCredentialResult(
    const std::optional<service::AuthCredential>& credential, const OptionalText& idToken,
    const OptionalText& nonce, const OptionalText& accessToken,
    const OptionalText& authorizationCode, const OptionalText& serverAuthCode) {
  // A server auth code is not among the values that call for a credential object: by itself it
  // gives no result, and it is written only beside one of the others.
  if (!credential && !idToken && !nonce && !accessToken && !authorizationCode) {
    return std::nullopt;
  }
  // Later writes replace earlier ones; a replaced key keeps its first place.
  JSObject result = JSObject::object();
  // An absent value leaves the key as it was: a value written earlier survives, and a key never
  // written stays out of the object instead of becoming null.
  auto write = [&result](const char* key, const OptionalText& value) {
    if (value) result[key] = *value;
  };
  if (credential) {
    result["providerId"] = credential->providerId;
    // A credential that is not OAuth contributes its provider id alone; any tokens then come from
    // the separate arguments.
    if (credential->isOAuth()) {
      write("accessToken", credential->accessToken);
      write("idToken", credential->idToken);
      write("secret", credential->secret);
    }
  }
  // Values passed separately win over those in the credential. With "A" as the credential's ID
  // token and "B" as the argument, the page gets "B"; with no argument it keeps "A".
  write("idToken", idToken);
  write("nonce", nonce);
  write("accessToken", accessToken);
  write("authorizationCode", authorizationCode);
  write("serverAuthCode", serverAuthCode);
  return result;
}

std::optional<JSObject> FirebaseAuthenticationHelper::createUserResult(
    const std::optional<service::User>& user, const OptionalText& displayName) {
  // Without a user, a known display name still gives an object holding that one key; with neither,
  // the caller gets no value.
  if (!user) {
    if (!displayName) return std::nullopt;
    JSObject result = JSObject::object();
    result["displayName"] = *displayName;
    return result;
  }
  JSObject result = JSObject::object();
  // The name passed in takes precedence over the one stored on the user, and null is written when
  // both are missing.
  result["displayName"] = textOrNull(displayName ? displayName : user->displayName);
  result["email"] = textOrNull(user->email);
  result["emailVerified"] = user->emailVerified;
  result["isAnonymous"] = user->isAnonymous;
  result["metadata"] = createUserMetadataResult(user->metadata);
  result["phoneNumber"] = textOrNull(user->phoneNumber);
  result["photoUrl"] = textOrNull(user->photoUrl);
  result["providerData"] = createUserProviderDataResult(user->providerData);
  result["providerId"] = user->providerId;
  result["tenantId"] = textOrNull(user->tenantId);
  result["uid"] = user->uid;
  return result;
}

JSObject FirebaseAuthenticationHelper::createUserMetadataResult(
    const service::UserMetadata& metadata) {
  JSObject result = JSObject::object();
  // Unlike the user's own fields, a missing time leaves its key out rather than writing null.
  if (metadata.creationTime) result["creationTime"] = *metadata.creationTime;
  if (metadata.lastSignInTime) result["lastSignInTime"] = *metadata.lastSignInTime;
  return result;
}

// Keeps the order of the client's list; a user without linked providers gets an empty array, not
// null.
JSObject FirebaseAuthenticationHelper::createUserProviderDataResult(
    const std::vector<service::UserInfo>& providerData) {
  JSObject result = JSObject::array();
  for (const auto& info : providerData) {
    JSObject entry = JSObject::object();
    entry["displayName"] = textOrNull(info.displayName);
    entry["email"] = textOrNull(info.email);
    entry["phoneNumber"] = textOrNull(info.phoneNumber);
    entry["photoUrl"] = textOrNull(info.photoUrl);
    entry["providerId"] = info.providerId;
    entry["uid"] = info.uid;
    result.push_back(std::move(entry));
  }
  return result;
}

std::optional<JSObject> FirebaseAuthenticationHelper::createAdditionalUserInfoResult(
    const std::optional<service::AdditionalUserInfo>& additionalUserInfo) {
  if (!additionalUserInfo) return std::nullopt;
  JSObject result = JSObject::object();
  result["isNewUser"] = additionalUserInfo->isNewUser;
  if (additionalUserInfo->profile) {
    auto profile = platform::toBridgeValue(*additionalUserInfo->profile);
    // A profile that cannot be converted, or converts to something other than an object, becomes
    // an empty object. The key is left out only when the client sent no profile.
    result["profile"] =
        profile && profile->is_object() ? std::move(*profile) : JSObject(JSObject::object());
  }
  result["providerId"] = additionalUserInfo->providerId;
  if (additionalUserInfo->username) result["username"] = *additionalUserInfo->username;
  return result;
}

std::optional<service::ActionCodeSettings> FirebaseAuthenticationHelper::createActionCodeSettings(
    const std::optional<JSObject>& options) {
  // Only missing or non-object options give no settings; an empty object gives settings with their
  // default values.
  if (!options || !options->is_object()) return std::nullopt;
  const JSObject& object = *options;
  auto text = [](const JSObject& from, const char* key) -> OptionalText {
    auto it = from.find(key);
    if (it == from.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Demands the exact JSON type, so the number 1 is not taken for a boolean. The pointer refers
  // into `from` and is valid only while `options` lives.
  auto member = [](const JSObject& from, const char* key, JSObject::value_t type) {
    auto it = from.find(key);
    return it != from.end() && it->type() == type ? &*it : nullptr;
  };

  service::ActionCodeSettings settings;
  // A text that does not parse leaves the URL without a value, while the remaining options are
  // still read.
  if (auto url = text(object, "url")) settings.url = parseURL(*url);
  if (auto* flag = member(object, "handleCodeInApp", JSObject::value_t::boolean)) {
    settings.handleCodeInApp = flag->get<bool>();
  }
  if (auto* iOS = member(object, "iOS", JSObject::value_t::object)) {
    if (auto bundleId = text(*iOS, "bundleId")) settings.iOSBundleId = bundleId;
  }
  if (auto* android = member(object, "android", JSObject::value_t::object)) {
    // The package name decides whether there are Android settings at all: without it, `installApp`
    // and `minimumVersion` are ignored.
    if (auto packageName = text(*android, "packageName")) {
      service::AndroidSettings values;
      values.packageName = *packageName;
      if (auto* install = member(*android, "installApp", JSObject::value_t::boolean)) {
        values.installIfNotAvailable = install->get<bool>();
      }
      values.minimumVersion = text(*android, "minimumVersion");
      settings.android = std::move(values);
    }
  }
  if (auto linkDomain = text(object, "linkDomain")) settings.linkDomain = linkDomain;
  return settings;
}

std::optional<std::string> FirebaseAuthenticationHelper::convertErrorCodeToString(int errorCode) {
  // The table's numbers are unique, though several share a string: 17008 and 17034 both give
  // "invalid-email". A new row needs the array size raised with it; a size too large would leave a
  // zero entry whose null string must not reach std::string.
  for (const auto& [number, code] : kErrorCodes) {
    if (number == errorCode) return std::string(code);
  }
  return std::nullopt;
}

std::optional<std::string> FirebaseAuthenticationHelper::createErrorCode(
    const std::optional<service::Error>& error) {
  // Numbers are looked up only for errors marked as the client's, since another source may use the
  // same number for something else. A client error 17009 becomes "auth/wrong-password"; an
  // unlisted number gives no code.
  if (!error || !error->fromClient) return std::nullopt;
  auto code = convertErrorCodeToString(error->code);
  if (!code) return std::nullopt;
  return "auth/" + *code;
}

void FirebaseAuthenticationHelper::log(std::string_view failure, platform::logging::Level level) {
  platform::Logger::shared().print({"[", FirebaseAuthenticationPlugin::tag, "] ", failure}, level);
}

// Sends the text alone, with no code and no log entry; a null call is ignored.
void FirebaseAuthenticationHelper::rejectCall(const platform::PluginCallPtr& call,
                                              const std::string& message) {
  if (call) call->reject(message);
}

void FirebaseAuthenticationHelper::rejectCall(const platform::PluginCallPtr& call,
                                              const service::Error& error) {
  // Logged before the call is tested, so the failure is recorded even when there is no call to
  // answer.
  log(error.message);
  if (call) call->reject(error.message, createErrorCode(error));
}

void FirebaseAuthenticationHelper::rejectFailedSignIn(const platform::PluginCallPtr& call,
                                                      const OptionalText& message,
                                                      const std::optional<service::Error>& error) {
  // Without a call nothing is logged either, unlike the error form of `rejectCall`.
  if (!call) return;
  // The given message wins even when empty, then the error's own, then an empty text. The code
  // still comes from `error`, so a custom message does not hide it.
  const std::string text = message ? *message : error ? error->message : std::string();
  log(text);
  call->reject(text, createErrorCode(error));
}

// Uses the parser as a check only: the text comes back exactly as given, not in libcurl's
// normalized form.
std::optional<std::string> FirebaseAuthenticationHelper::parseURL(const std::string& text) {
  if (!readURL(text)) return std::nullopt;
  return text;
}

std::map<std::string, std::string> FirebaseAuthenticationHelper::queryParameters(
    const std::string& link) {
  // The client's reading, so that this guard and the sign-in link test agree on every link.
  return service::linkQueryParameters(link);
}

}  // namespace plugin
