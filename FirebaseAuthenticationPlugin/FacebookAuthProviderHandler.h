// Facebook login for `signInWithFacebook` and `linkWithFacebook`, and the login manager's log-out.
// The Facebook login screen is not available in this build, so every request is answered with a
// failure.
#pragma once

#include "platform/bridge/plugin_call.h"
#include "platform/providers/facebook_login.h"

namespace plugin {

class FirebaseAuthentication;

class FacebookAuthProviderHandler {
 public:
  static constexpr const char* errorSignInCanceled = "Sign in canceled.";
  static constexpr const char* errorLinkCanceled = "Link canceled.";
  static constexpr const char* errorUnavailable =
      "Facebook sign-in is not available in this build.";

  explicit FacebookAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // Each flow answers `call` through the implementation's completion routines.
  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);
  // Logs the login manager out.
  void signOut();

  FirebaseAuthentication& pluginImplementation;
  // Used for every login and log-out of this handler.
  platform::FacebookLogin loginManager;

 private:
  void startSignInWithFacebookFlow(const platform::PluginCallPtr& call, bool isLink);
};

}  // namespace plugin
