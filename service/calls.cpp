/*
 * Builds the JSON requests for the account service and reads its replies into session tokens, an
 * account record or a list of sign-in methods. The builders fill a body and hand it to a shared
 * helper that sets endpoint and base, except for the reCAPTCHA configuration, which travels in the
 * query. On the way back, missing tokens or a missing account identifier fail the whole reply,
 * while malformed optional data is dropped. A sign-in request has to be given to signInChecks
 * while its endpoint is still intact, so before it is moved into Backend::send.
 */
#include "service/calls.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "platform/device/identity_token.h"
#include "service/errors.h"
#include "service/json_fields.h"
#include "service/token_lifetime.h"

namespace service {
namespace {

constexpr const char* kRecaptchaVersion = "RECAPTCHA_ENTERPRISE";

// Calls that do not name a base go to kV3; the token revocation passes kV2 explicitly. The body is
// moved in, so the caller's object is spent afterwards.
ServiceRequest post(const char* endpoint, JSObject body, Base base = Base::kV3) {
  ServiceRequest request;
  request.endpoint = endpoint;
  request.base = base;
  request.body = std::move(body);
  return request;
}

// Absence decides, not emptiness: an optional holding "" still writes the key with an empty value,
// which the service can tell apart from a key that was left out.
void setIf(JSObject& body, const char* key, const std::optional<std::string>& value) {
  if (value) body[key] = *value;
}

void setTenant(JSObject& body, const Tenant& tenant) { setIf(body, "tenantId", tenant.id); }

std::string queryEscape(const std::string& text) {
  // curl allocates the escaped text, so it has to be released with curl_free and not with delete.
  // A failed escape returns null and becomes an empty string here, which the caller cannot tell
  // from escaped empty text.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

// Milliseconds since 1970 from a decimal text; nothing when it does not parse.
std::optional<double> millisecondsOf(const Json& object, const char* key) {
  const auto text = stringField(object, key);
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const auto* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The number must use up the whole text: "1700000000000" gives 1.7e12, while "1700x" stops at
  // the x and gives nothing. from_chars also ignores the locale, so a decimal comma setting cannot
  // change the result.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A photo address is kept only when it reads as an absolute URL.
std::optional<std::string> urlOf(const Json& object, const char* key) {
  auto text = nonEmptyStringField(object, key);
  if (!text) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // The fresh handle has no base URL and no default scheme is allowed, so "example.com/a.png" is
  // refused. CURLU_NON_SUPPORT_SCHEME accepts schemes that curl itself cannot transfer. The handle
  // serves as a check alone; the text is returned as it came, not normalised.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text->c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

// The same endpoint serves several operations, and the set of optional arguments selects among
// them. Passing an empty string instead of nullopt would therefore change the request, since the
// key would then be present.
ServiceRequest signUpNewUserRequest(const std::optional<std::string>& email,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& idToken,
                                    const RecaptchaFields& recaptcha, const Tenant& tenant) {
  JSObject body = JSObject::object();
  setIf(body, "email", email);
  setIf(body, "password", password);
  setIf(body, "idToken", idToken);
  setIf(body, "captchaResponse", recaptcha.token);
  if (recaptcha.addVersion) body["recaptchaVersion"] = kRecaptchaVersion;
  body["clientType"] = kClientType;
  body["returnSecureToken"] = true;
  setTenant(body, tenant);
  return post("signupNewUser", std::move(body));
}

ServiceRequest verifyPasswordRequest(const std::string& email, const std::string& password,
                                     const RecaptchaFields& recaptcha, const Tenant& tenant) {
  // Email and password are plain strings here, so both keys are in the body even when the values
  // are empty. Checking for empty input is left to the caller.
  JSObject body = {{"email", email}, {"password", password}};
  setIf(body, "captchaResponse", recaptcha.token);
  if (recaptcha.addVersion) body["recaptchaVersion"] = kRecaptchaVersion;
  body["returnSecureToken"] = true;
  setTenant(body, tenant);
  body["clientType"] = kClientType;
  return post("verifyPassword", std::move(body));
}

ServiceRequest emailLinkSignInRequest(const std::string& email, const std::string& oobCode,
                                      const std::optional<std::string>& idToken,
                                      const Tenant& tenant) {
  JSObject body = {{"email", email}, {"oobCode", oobCode}};
  // With an ID token the request names an existing session as well as the link's code; without one
  // the key is absent and the code and email stand alone.
  setIf(body, "idToken", idToken);
  setTenant(body, tenant);
  return post("emailLinkSignin", std::move(body));
}

ServiceRequest verifyCustomTokenRequest(const std::string& token, const Tenant& tenant) {
  JSObject body = {{"token", token}, {"returnSecureToken", true}};
  setTenant(body, tenant);
  return post("verifyCustomToken", std::move(body));
}

std::string assertionPostBody(const AuthCredential& credential) {
  std::string query;
  // Both name and value are escaped before joining, so an "&" or "=" inside a token cannot split a
  // pair. Provider "google.com" with the ID token "a=b" gives
  // "providerId=google.com&id_token=a%3Db".
  const auto add = [&](const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    if (!query.empty()) query += '&';
    query += queryEscape(name) + "=" + queryEscape(*value);
  };
  add("providerId", credential.providerId);
  add("id_token", credential.idToken);
  add("nonce", credential.rawNonce);
  add("access_token", credential.accessToken);
  add("oauth_token_secret", credential.secret);
  // The name is sent when at least one half is known. A given name "Ada" alone yields the JSON
  // {"name":{"firstName":"Ada"}}, which is then escaped like the other values, so its braces and
  // quotes do not appear raw in the query.
  if (credential.givenName || credential.familyName) {
    Json name = Json::object();  // keys sorted
    if (credential.givenName) name["firstName"] = *credential.givenName;
    if (credential.familyName) name["lastName"] = *credential.familyName;
    add("user", Json{{"name", name}}.dump());
  }
  return query;
}

// One non-empty item out of the four is enough. An empty string counts as absent here, unlike in
// setIf, and a nonce or a token secret by itself does not qualify because it only accompanies a
// token.
bool canSendAssertion(const AuthCredential& credential) {
  const auto has = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  return has(credential.idToken) || has(credential.accessToken) || has(credential.pendingToken) ||
         has(credential.requestUri);
}

ServiceRequest verifyAssertionRequest(const AuthCredential& credential,
                                      const std::optional<std::string>& idToken,
                                      const Tenant& tenant) {
  // The placeholder stands in when the credential has no request URI, so the key is present either
  // way. A credential from a web flow keeps its own URI, which holds the provider's response.
  JSObject body = {{"requestUri", credential.requestUri.value_or(kPlaceholderRequestUri)},
                   {"postBody", assertionPostBody(credential)}};
  // The pending token goes into the JSON body, not into the "postBody" query, so a credential that
  // has nothing else still produces a request with usable content.
  setIf(body, "pendingToken", credential.pendingToken);
  setIf(body, "idToken", idToken);
  body["returnSecureToken"] = true;
  body["returnIdpCredential"] = true;
  setIf(body, "sessionId", credential.sessionId);
  setTenant(body, tenant);
  body["autoCreate"] = true;
  return post("verifyAssertion", std::move(body));
}

std::string gameCenterBase64(const std::string& bytes) { return platform::base64Url(bytes); }

ServiceRequest signInWithGameCenterRequest(const AuthCredential& credential,
                                           const std::optional<std::string>& idToken) {
  JSObject body = JSObject::object();
  // An empty player ID keeps its key and gets a default-constructed JSObject as the value, whereas
  // the team and game player IDs below are left out entirely when empty.
  body["playerId"] = credential.playerId.empty() ? JSObject() : JSObject(credential.playerId);
  body["publicKeyUrl"] = credential.publicKeyUrl;
  // Signature and salt are raw bytes, which need not be valid UTF-8, so they have to be encoded
  // before they can stand in a JSON string.
  body["signature"] = gameCenterBase64(credential.signature);
  body["salt"] = gameCenterBase64(credential.salt);
  // Zero means that no timestamp was set, so the key is omitted instead of sending 0 as a time.
  if (credential.timestamp != 0) body["timestamp"] = credential.timestamp;
  if (!credential.teamPlayerId.empty()) body["teamPlayerId"] = credential.teamPlayerId;
  if (!credential.gamePlayerId.empty()) body["gamePlayerId"] = credential.gamePlayerId;
  setIf(body, "idToken", idToken);
  setIf(body, "displayName", credential.gameCenterDisplayName);
  return post("signInWithGameCenter", std::move(body));
}

ServiceRequest verifyPhoneNumberRequest(const AuthCredential& credential,
                                        const std::optional<std::string>& idToken,
                                        const std::string& operation, const Tenant& tenant) {
  JSObject body = JSObject::object();
  // The temporary proof wins when it is present: it goes out with its phone number, and the
  // verification ID and code are then not sent even if the credential also has them. Without a
  // proof both are written, empty or not.
  if (credential.temporaryProof) {
    body["temporaryProof"] = *credential.temporaryProof;
    setIf(body, "phoneNumber", credential.phoneNumber);
  } else {
    body["sessionInfo"] = credential.verificationId;
    body["code"] = credential.verificationCode;
  }
  setIf(body, "idToken", idToken);
  setTenant(body, tenant);
  body["operation"] = operation;
  return post("verifyPhoneNumber", std::move(body));
}

// The second-factor check is on for whatever request is passed, while the other two follow from
// the endpoint text. Renaming an endpoint in a builder above without changing it here would
// silently switch its check off.
ReplyChecks signInChecks(const ServiceRequest& request) {
  ReplyChecks checks;
  checks.secondFactor = true;
  checks.assertionErrorMessage = request.endpoint == "verifyAssertion";
  checks.phoneNumberInUse = request.endpoint == "verifyPhoneNumber";
  return checks;
}

Outcome<SessionTokens> sessionTokensOf(const Json& reply,
                                       std::chrono::system_clock::time_point receivedAt) {
  auto idToken = nonEmptyStringField(reply, "idToken");
  auto refreshToken = nonEmptyStringField(reply, "refreshToken");
  // Both tokens are required. A reply with just one would leave a session that either cannot make
  // calls or cannot be renewed, so it is refused as a whole.
  if (!idToken || !refreshToken) {
    return Outcome<SessionTokens>::failure(
        authError(AuthErrorCode::kInvalidUserToken,
                  "Invalid user token: accessToken or refreshToken is nil"));
  }
  SessionTokens tokens{std::move(*idToken), std::move(*refreshToken), std::nullopt};
  // The lifetime counts from the moment of receipt: a reply received at 12:00:00 with a lifetime
  // of 3600 seconds expires at 13:00:00. If the field is missing or lifetimeOf cannot read it, the
  // expiry stays empty and the tokens are still returned.
  if (const auto it = reply.find("expiresIn"); it != reply.end()) {
    if (const auto lifetime = lifetimeOf(*it)) tokens.expiry = receivedAt + *lifetime;
  }
  return Outcome<SessionTokens>::success(std::move(tokens));
}

ServiceRequest getAccountInfoRequest(const std::string& idToken) {
  return post("getAccountInfo", {{"idToken", idToken}});
}

Outcome<AccountRecord> accountRecordOf(const Json& reply) {
  const auto users = reply.find("users");
  // The order of the tests matters: the type and the size are settled before element 0 is touched.
  // Zero records and two records fail alike, because neither says whose account this is.
  if (users == reply.end() || !users->is_array() || users->size() != 1 ||
      !(*users)[0].is_object()) {
    return Outcome<AccountRecord>::failure(internalError(reply));
  }
  const Json& record = (*users)[0];
  const auto localId = nonEmptyStringField(record, "localId");
  if (!localId) return Outcome<AccountRecord>::failure(internalError(reply));

  // Anonymity and tenant are not read from the record, so they keep their defaults in this
  // profile. Whoever replaces a stored profile with it has to carry those two values over, as
  // AccountFlows::reloadOnQueue does.
  AccountRecord account;
  User& user = account.profile;
  user.uid = *localId;
  user.email = nonEmptyStringField(record, "email");
  user.emailVerified = boolField(record, "emailVerified");
  user.displayName = nonEmptyStringField(record, "displayName");
  user.photoUrl = urlOf(record, "photoUrl");
  user.phoneNumber = nonEmptyStringField(record, "phoneNumber");
  user.metadata.creationTime = millisecondsOf(record, "createdAt");
  user.metadata.lastSignInTime = millisecondsOf(record, "lastLoginAt");
  // The hash itself is not kept; its presence is taken as the sign that the account has a
  // password.
  account.hasPassword = nonEmptyStringField(record, "passwordHash").has_value();
  if (const auto providers = record.find("providerUserInfo");
      providers != record.end() && providers->is_array()) {
    for (const auto& entry : *providers) {
      if (!entry.is_object()) continue;
      const auto providerId = nonEmptyStringField(entry, "providerId");
      if (!providerId) continue;  // a malformed record names no provider; it is skipped
      UserInfo info;
      info.providerId = *providerId;
      // A provider entry without a federated ID is still listed, with an empty uid, because the
      // provider ID alone is enough to show that the provider is linked.
      info.uid = stringField(entry, "federatedId").value_or("");
      info.displayName = nonEmptyStringField(entry, "displayName");
      info.photoUrl = urlOf(entry, "photoUrl");
      info.email = nonEmptyStringField(entry, "email");
      info.phoneNumber = nonEmptyStringField(entry, "phoneNumber");
      user.providerData.push_back(std::move(info));
    }
  }
  // A missing or non-array value leaves the default empty array in place, so readers of mfaInfo
  // can iterate without testing its type.
  if (const auto mfa = record.find("mfaInfo"); mfa != record.end() && mfa->is_array()) {
    account.mfaInfo = *mfa;
  }
  return Outcome<AccountRecord>::success(std::move(account));
}

// The fields set in the change decide what the call does: an ID token with a new password changes
// that password, while an out-of-band code alone applies the code. An empty string is sent as a
// value, not treated as absent.
ServiceRequest setAccountInfoRequest(const AccountChange& change, const Tenant& tenant) {
  JSObject body = JSObject::object();
  setIf(body, "idToken", change.idToken);
  setIf(body, "displayName", change.displayName);
  setIf(body, "email", change.email);
  setIf(body, "password", change.password);
  setIf(body, "photoUrl", change.photoUrl);
  setIf(body, "oobCode", change.oobCode);
  // The list becomes a JSON array of provider IDs. An empty list is left out, so calls that unlink
  // nothing do not mention providers.
  if (!change.deleteProvider.empty()) body["deleteProvider"] = change.deleteProvider;
  body["returnSecureToken"] = true;
  setTenant(body, tenant);
  return post("setAccountInfo", std::move(body));
}

ServiceRequest deleteAccountRequest(const std::string& idToken, const std::string& localId) {
  return post("deleteAccount", {{"idToken", idToken}, {"localId", localId}});
}

ServiceRequest oobCodeRequest(const OobCodeRequest& request, const RecaptchaFields& recaptcha,
                              const Tenant& tenant) {
  JSObject body = {{"requestType", request.requestType}};
  setIf(body, "email", request.email);
  setIf(body, "idToken", request.idToken);
  setIf(body, "newEmail", request.newEmail);
  // Without settings none of the link options are written. The boolean options appear only when
  // true, so false and absent look the same to the service, and the Android keys depend on an
  // Android package being given.
  if (request.settings) {
    const ActionCodeSettings& settings = *request.settings;
    setIf(body, "continueUrl", settings.url);
    setIf(body, "iOSBundleId", settings.iOSBundleId);
    if (settings.android) {
      body["androidPackageName"] = settings.android->packageName;
      setIf(body, "androidMinimumVersion", settings.android->minimumVersion);
      if (settings.android->installIfNotAvailable) body["androidInstallApp"] = true;
    }
    if (settings.handleCodeInApp) body["canHandleCodeInApp"] = true;
    setIf(body, "linkDomain", settings.linkDomain);
  }
  setIf(body, "captchaResp", recaptcha.token);
  body["clientType"] = kClientType;
  if (recaptcha.addVersion) body["recaptchaVersion"] = kRecaptchaVersion;
  setTenant(body, tenant);
  return post("getOobConfirmationCode", std::move(body));
}

ServiceRequest resetPasswordRequest(const std::string& oobCode,
                                    const std::optional<std::string>& newPassword,
                                    const Tenant& tenant) {
  JSObject body = {{"oobCode", oobCode}};
  // Without a new password the request carries the code and, if set, the tenant, so nothing in it
  // asks for a password change.
  setIf(body, "newPassword", newPassword);
  setTenant(body, tenant);
  return post("resetPassword", std::move(body));
}

ServiceRequest createAuthUriRequest(const std::string& identifier, const Tenant& tenant) {
  JSObject body = {{"identifier", identifier}, {"continueUri", kCreateAuthUriContinueUri}};
  setTenant(body, tenant);
  return post("createAuthUri", std::move(body));
}

// Anything unexpected shrinks the list instead of failing: a missing or non-array field gives an
// empty one, and entries that are not strings are skipped. An empty result therefore does not
// prove that the account has no methods.
std::vector<std::string> signInMethodsOf(const Json& reply) {
  std::vector<std::string> methods;
  const auto list = reply.find("signinMethods");
  if (list == reply.end() || !list->is_array()) return methods;
  for (const auto& method : *list) {
    if (method.is_string()) methods.push_back(method.get<std::string>());
  }
  return methods;
}

ServiceRequest revokeTokenRequest(const std::string& authorizationCode,
                                  const std::string& idToken) {
  return post("accounts:revokeToken",
              {{"providerId", "apple.com"},
               {"tokenType", "3"},
               {"token", authorizationCode},
               {"idToken", idToken}},
              Base::kV2);
}

ServiceRequest recaptchaConfigRequest(const Tenant& tenant) {
  ServiceRequest request;
  request.endpoint = "recaptchaConfig";
  request.base = Base::kV2;
  // The text starts with "&" because it continues a query that already has a parameter. The two
  // constants go in as they are, but the tenant ID is caller data and is escaped, so it cannot add
  // parameters of its own.
  request.extraQuery = std::string("&clientType=") + kClientType + "&version=" + kRecaptchaVersion;
  if (tenant.id) request.extraQuery += "&tenantId=" + queryEscape(*tenant.id);
  return request;
}

}  // namespace service
