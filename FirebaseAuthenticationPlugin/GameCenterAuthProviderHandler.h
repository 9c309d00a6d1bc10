// Game Center sign-in for `signInWithGameCenter` and `linkWithGameCenter`. The local player's
// authentication is not available in this build, so every request is answered with a failure.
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

  // The implementation has added the call to `gameCenterCalls`; the authentication handler
  // answers the latest one still unanswered.
  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);

  FirebaseAuthentication& pluginImplementation;

 private:
  void startSignInWithGameCenterFlow(const platform::PluginCallPtr& call, bool isLink);
  void authenticateHandler();
};

}  // namespace plugin
