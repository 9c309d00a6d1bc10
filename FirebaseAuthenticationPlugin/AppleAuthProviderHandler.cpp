#include "FirebaseAuthenticationPlugin/AppleAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"

namespace plugin {

void AppleAuthProviderHandler::signIn(const platform::PluginCallPtr&) {
  isLink = false;
  startSignInWithAppleFlow();
}

void AppleAuthProviderHandler::link(const platform::PluginCallPtr&) {
  isLink = true;
  startSignInWithAppleFlow();
}

void AppleAuthProviderHandler::startSignInWithAppleFlow() {
  if (isLink.value_or(false)) {
    pluginImplementation.handleFailedLink(std::string(errorUnavailable), std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(std::string(errorUnavailable), std::nullopt);
  }
}

}  // namespace plugin
