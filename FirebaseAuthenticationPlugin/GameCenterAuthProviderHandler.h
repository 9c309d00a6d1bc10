// Game Center sign-in for `signInWithGameCenter` and `linkWithGameCenter`. The local player's
// authentication is not available in this build, so every request fails through the saved call.
#pragma once

#include "platform/bridge/plugin_call.h"

namespace plugin {

class FirebaseAuthentication;

class GameCenterAuthProviderHandler {
 public:
  static constexpr const char* errorGetCredentialFailed = "getCredential failed.";
  static constexpr const char* errorUnavailable =
      "Game Center sign-in is not available in this build.";

  explicit GameCenterAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // The implementation has already stored the call in `savedCall`.
  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);

  FirebaseAuthentication& pluginImplementation;

 private:
  void startSignInWithGameCenterFlow(const platform::PluginCallPtr& call, bool isLink);
};

}  // namespace plugin
