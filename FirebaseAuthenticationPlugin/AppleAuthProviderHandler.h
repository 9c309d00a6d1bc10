// Sign in with Apple for `signInWithApple` and `linkWithApple`: an Apple ID request for full name
// and email bound to a fresh nonce; the identity token that comes back becomes an Apple credential
// that the completion routines sign in or link with, handed over with the raw nonce, the token,
// the authorization code and the person's name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "FirebaseAuthenticationPlugin/ProviderFlowGate.h"
#include "platform/bridge/plugin_call.h"
#include "platform/providers/apple_id_authorization.h"

namespace plugin {

class FirebaseAuthentication;

class AppleAuthProviderHandler : public platform::AuthorizationControllerDelegate,
                                 public platform::AuthorizationControllerPresentationContextProviding {
 public:
  // Console lines of a success callback that cannot go on.
  static constexpr const char* errorNoIdentityToken = "Unable to fetch identity token";
  static constexpr const char* errorTokenNotText = "Unable to serialize token string from data: ";
  static constexpr const char* errorOtherCredential =
      "Sign in with Apple returned a credential that is not an Apple ID credential.";
  static constexpr const char* errorInvalidState =
      "Invalid state: A login callback was received, but no login request was sent.";

  explicit AppleAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);

  // `length` characters of the nonce alphabet, drawn in rounds of 16 random bytes; bytes of 64 or
  // more are skipped. `length` must be at least 1 (else the result is empty).
  static std::string randomNonceString(int length);
  static std::string sha256(const std::string& input);

  platform::UIViewController* presentationAnchor() override;
  void didCompleteWithAuthorization(const platform::Authorization& authorization) override;
  void didCompleteWithError(const platform::SystemError& error) override;

  FirebaseAuthentication& pluginImplementation;
  // Raw nonce of the request last started.
  std::optional<std::string> currentNonce;
  // Mode of the request last started.
  std::optional<bool> isLink;

 private:
  void startSignInWithAppleFlow(const platform::PluginCallPtr& call, bool link);
  // Answers the open request with a failure and ends it.
  void fail(const std::string& message);

  // The open request: its call, its pass through the provider gate and its controller.
  platform::PluginCallPtr call_;
  ProviderFlowGate::Pass pass_;
  std::shared_ptr<platform::AuthorizationController> controller_;
};

}  // namespace plugin
