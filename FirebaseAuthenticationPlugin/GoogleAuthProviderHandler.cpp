#include "FirebaseAuthenticationPlugin/GoogleAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "platform/providers/google_sign_in.h"

namespace plugin {

void GoogleAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  startSignInWithGoogleFlow(call, false);
}

void GoogleAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  startSignInWithGoogleFlow(call, true);
}

void GoogleAuthProviderHandler::signOut() { platform::GoogleSignIn::sharedInstance().signOut(); }

void GoogleAuthProviderHandler::startSignInWithGoogleFlow(const platform::PluginCallPtr& call,
                                                          bool isLink) {
  if (isLink) {
    pluginImplementation.handleFailedLink(call, std::string(errorUnavailable), std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(call, std::string(errorUnavailable), std::nullopt);
  }
}

}  // namespace plugin
