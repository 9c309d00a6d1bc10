// Static builders of the objects the page receives (users, credentials, sign-in results, ...), the
// action code settings the page passes in, the "auth/" rejection codes, and the three ways a call
// is rejected: plain, logged, and failed sign-in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/plugin_call.h"
#include "platform/json.h"
#include "platform/log/log.h"
#include "service/types.h"

namespace plugin {

class FirebaseAuthenticationHelper {
 public:
  using OptionalText = std::optional<std::string>;

  // --- Result objects ---------------------------------------------------------------------

  // `user`, `credential` and `additionalUserInfo`, each an object or null.
  static platform::JSObject createSignInResult(
      const std::optional<service::AuthCredential>& credential,
      const std::optional<service::User>& user, const OptionalText& idToken,
      const OptionalText& nonce, const OptionalText& accessToken,
      const OptionalText& serverAuthCode,
      const std::optional<service::AdditionalUserInfo>& additionalUserInfo,
      const OptionalText& displayName = std::nullopt,
      const OptionalText& authorizationCode = std::nullopt);

  // Nothing when none of credential, idToken, nonce, accessToken and authorizationCode is given.
  static std::optional<platform::JSObject> createCredentialResult(
      const std::optional<service::AuthCredential>& credential, const OptionalText& idToken,
      const OptionalText& nonce, const OptionalText& accessToken,
      const OptionalText& authorizationCode, const OptionalText& serverAuthCode);

  // Without a user: only `displayName` when one is given, else nothing.
  static std::optional<platform::JSObject> createUserResult(
      const std::optional<service::User>& user, const OptionalText& displayName = std::nullopt);

  static platform::JSObject createUserMetadataResult(const service::UserMetadata& metadata);

  // An array with one object per linked provider.
  static platform::JSObject createUserProviderDataResult(
      const std::vector<service::UserInfo>& providerData);

  static std::optional<platform::JSObject> createAdditionalUserInfoResult(
      const std::optional<service::AdditionalUserInfo>& additionalUserInfo);

  // Fresh settings from the page's object; keys of the wrong type are ignored.
  static std::optional<service::ActionCodeSettings> createActionCodeSettings(
      const std::optional<platform::JSObject>& options);

  // --- Error codes --------------------------------------------------------------------------

  // The code string of a client error number, e.g. 17008 -> "invalid-email".
  static std::optional<std::string> convertErrorCodeToString(int errorCode);
  // "auth/" + code string for a client failure whose number is known; nothing otherwise.
  static std::optional<std::string> createErrorCode(const std::optional<service::Error>& error);

  // --- Rejections ---------------------------------------------------------------------------

  // Writes the plugin's log line: "[", the tag, "] " and `failure`, joined by single blanks.
  static void log(std::string_view failure,
                  platform::logging::Level level = platform::logging::Level::kError);
  // Plain rejection: the message, no code, nothing logged.
  static void rejectCall(const platform::PluginCallPtr& call, const std::string& message);
  // Logged rejection: a log line, then the failure's message and, for client failures with a
  // known number, its "auth/" code.
  static void rejectCall(const platform::PluginCallPtr& call, const service::Error& error);
  // Failed-sign-in rejection: `message` when given, else the error's message, else the empty
  // text; a log line; the code only from a given error.
  static void rejectFailedSignIn(const platform::PluginCallPtr& call, const OptionalText& message,
                                 const std::optional<service::Error>& error);

  // --- Page input ---------------------------------------------------------------------------

  // `text` when it reads as an absolute URL (a scheme, no blanks or control characters).
  static std::optional<std::string> parseURL(const std::string& text);
  // The parameters of the link's own query part, percent escapes resolved before the split and
  // once more in each name and value; pieces without "=" or that do not decode are skipped and a
  // later name replaces an earlier one.
  static std::map<std::string, std::string> queryParameters(const std::string& link);
};

}  // namespace plugin
