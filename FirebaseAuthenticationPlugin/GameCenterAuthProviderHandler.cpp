#include "FirebaseAuthenticationPlugin/GameCenterAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"

namespace plugin {

void GameCenterAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  startSignInWithGameCenterFlow(call, false);
}

void GameCenterAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  startSignInWithGameCenterFlow(call, true);
}

void GameCenterAuthProviderHandler::startSignInWithGameCenterFlow(const platform::PluginCallPtr&,
                                                                  bool isLink) {
  if (isLink) {
    pluginImplementation.handleFailedLink(std::string(errorUnavailable), std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(std::string(errorUnavailable), std::nullopt);
  }
}

}  // namespace plugin
