#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"

namespace plugin {

std::string OAuthProviderHandler::unavailableMessage(const std::string& providerId) {
  return "Sign-in with " + providerId + " is not available in this build.";
}

void OAuthProviderHandler::signIn(const platform::PluginCallPtr& call,
                                  const std::string& providerId) {
  provider = providerId;
  pluginImplementation.handleFailedSignIn(call, unavailableMessage(providerId), std::nullopt);
}

void OAuthProviderHandler::link(const platform::PluginCallPtr& call,
                                const std::string& providerId) {
  provider = providerId;
  pluginImplementation.handleFailedLink(call, unavailableMessage(providerId), std::nullopt);
}

}  // namespace plugin
