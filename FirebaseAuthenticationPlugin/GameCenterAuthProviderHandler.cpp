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
                                                                  bool) {
  authenticateHandler();
}

// What the local player's authentication reports, whenever it does: it answers the latest Game
// Center call still unanswered.
void GameCenterAuthProviderHandler::authenticateHandler() {
  auto latest = pluginImplementation.gameCenterCalls.takeLatest();
  if (!latest.call) return;
  if (latest.isLink) {
    pluginImplementation.handleFailedLink(latest.call, std::string(errorUnavailable), std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(latest.call, std::string(errorUnavailable),
                                            std::nullopt);
  }
}

}  // namespace plugin
