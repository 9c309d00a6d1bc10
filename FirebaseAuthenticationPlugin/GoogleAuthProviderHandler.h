// Google sign-in for `signInWithGoogle` and `linkWithGoogle`, and the Google library's sign-out.
// The Google sign-in screen is not available in this build, so every request is answered with a
// failure.
#pragma once

#include "platform/bridge/plugin_call.h"

namespace plugin {

class FirebaseAuthentication;

class GoogleAuthProviderHandler {
 public:
  static constexpr const char* errorUnavailable = "Google sign-in is not available in this build.";

  explicit GoogleAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // Each flow answers `call` through the implementation's completion routines.
  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);
  // Signs the Google library's shared instance out.
  void signOut();

  FirebaseAuthentication& pluginImplementation;

 private:
  void startSignInWithGoogleFlow(const platform::PluginCallPtr& call, bool isLink);
};

}  // namespace plugin
