// Game Center sign-in for `signInWithGameCenter` and `linkWithGameCenter`. Each call installs the
// authentication handler on GameKit's local player; GameKit runs it now and again whenever the
// player's state changes: with Game Center's sign-in screen (shown over the web bridge's view
// controller; the answer comes with the next run), with an error, or with an authenticated player,
// whose Game Center credential is then signed in or linked. Each run answers the latest Game
// Center call still unanswered, or nothing.
#pragma once

#include <memory>
#include <optional>

#include "platform/bridge/plugin_call.h"
#include "platform/system_error.h"
#include "platform/ui/window.h"

namespace plugin {

class FirebaseAuthentication;

class GameCenterAuthProviderHandler {
 public:
  static constexpr const char* errorGetCredentialFailed = "getCredential failed.";
  static constexpr const char* errorNoViewController =
      "Game Center's sign-in screen cannot be shown: the web bridge has no view controller.";

  explicit GameCenterAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // The implementation has added the call to `gameCenterCalls`.
  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);

  FirebaseAuthentication& pluginImplementation;

 private:
  void startSignInWithGameCenterFlow(const platform::PluginCallPtr& call, bool isLink);
  // One run of the authentication handler.
  void authenticateHandler(std::shared_ptr<platform::UIViewController> viewController,
                           std::optional<platform::SystemError> error);
};

}  // namespace plugin
