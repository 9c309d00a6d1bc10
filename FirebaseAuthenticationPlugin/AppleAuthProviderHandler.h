// Sign in with Apple for `signInWithApple` and `linkWithApple`. The system's authorisation sheet is
// not available in this build, so every request is answered with a failure.
#pragma once

#include <optional>
#include <string>

#include "platform/bridge/plugin_call.h"

namespace plugin {

class FirebaseAuthentication;

class AppleAuthProviderHandler {
 public:
  static constexpr const char* errorUnavailable = "Apple sign-in is not available in this build.";

  explicit AppleAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // Each flow answers `call` through the implementation's completion routines.
  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);

  FirebaseAuthentication& pluginImplementation;
  // Raw nonce of the request last started.
  std::optional<std::string> currentNonce;
  // Mode of the request last started.
  std::optional<bool> isLink;

 private:
  void startSignInWithAppleFlow(const platform::PluginCallPtr& call);
};

}  // namespace plugin
