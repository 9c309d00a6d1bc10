#include "FirebaseAuthenticationPlugin/AppleAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"

namespace plugin {

void AppleAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  isLink = false;
  startSignInWithAppleFlow(call);
}

void AppleAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  isLink = true;
  startSignInWithAppleFlow(call);
}

void AppleAuthProviderHandler::startSignInWithAppleFlow(const platform::PluginCallPtr& call) {
  if (isLink.value_or(false)) {
    pluginImplementation.handleFailedLink(call, std::string(errorUnavailable), std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(call, std::string(errorUnavailable), std::nullopt);
  }
}

}  // namespace plugin
