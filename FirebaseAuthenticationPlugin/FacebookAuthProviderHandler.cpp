#include "FirebaseAuthenticationPlugin/FacebookAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"

namespace plugin {

void FacebookAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  startSignInWithFacebookFlow(call, false);
}

void FacebookAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  startSignInWithFacebookFlow(call, true);
}

void FacebookAuthProviderHandler::signOut() { loginManager.logOut(); }

void FacebookAuthProviderHandler::startSignInWithFacebookFlow(const platform::PluginCallPtr& call,
                                                              bool isLink) {
  if (isLink) {
    pluginImplementation.handleFailedLink(call, std::string(errorUnavailable), std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(call, std::string(errorUnavailable), std::nullopt);
  }
}

}  // namespace plugin
