// Result carriers: what an operation hands back to the page, each rendered by `toJSObject`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "service/types.h"

namespace plugin {

// Anything a completion can resolve a call with.
class Result {
 public:
  // Virtual, so that a carrier owned through a `Result` pointer is destroyed as its real type.
  virtual ~Result() = default;
  virtual platform::JSObject toJSObject() const = 0;
};

// Carries a finished sign-in or link; each of the three parts may be absent. The constructor takes
// the user before the credential, whereas the helper that `toJSObject` calls takes the credential
// first.
class SignInResult : public Result {
 public:
  SignInResult(std::optional<service::User> signedInUser,
               std::optional<service::AuthCredential> signInCredential,
               std::optional<service::AdditionalUserInfo> additionalInfo)
      : user(std::move(signedInUser)),
        credential(std::move(signInCredential)),
        additionalUserInfo(std::move(additionalInfo)) {}

  platform::JSObject toJSObject() const override;

  std::optional<service::User> user;
  std::optional<service::AuthCredential> credential;
  std::optional<service::AdditionalUserInfo> additionalUserInfo;
};

class FetchSignInMethodsForEmailResult : public Result {
 public:
  explicit FetchSignInMethodsForEmailResult(std::vector<std::string> methods)
      : signInMethods(std::move(methods)) {}

  platform::JSObject toJSObject() const override;

  std::vector<std::string> signInMethods;
};

// Keeps the raw status number; it becomes a word only in `toJSObject`, so an unknown number is
// accepted here.
class CheckAppTrackingTransparencyPermissionResult : public Result {
 public:
  // `status` is the system's tracking authorisation status value.
  explicit CheckAppTrackingTransparencyPermissionResult(int authorizationStatus)
      : status(authorizationStatus) {}

  platform::JSObject toJSObject() const override;

  int status;
};

// Not derived from `Result`: `toJSObject` is not virtual here, so this carrier cannot be passed
// where a `Result` is expected.
class GetIdTokenResult {
 public:
  explicit GetIdTokenResult(std::string idToken) : token(std::move(idToken)) {}

  platform::JSObject toJSObject() const;

  std::string token;
};

// Stands outside the `Result` hierarchy as well, and is rendered by calling its own `toJSObject`.
class GetIdTokenResultResult {
 public:
  explicit GetIdTokenResultResult(std::optional<service::AuthTokenResult> result)
      : tokenResult(std::move(result)) {}

  platform::JSObject toJSObject() const;

  // May be empty, which renders as an object without keys.
  std::optional<service::AuthTokenResult> tokenResult;
};

}  // namespace plugin
