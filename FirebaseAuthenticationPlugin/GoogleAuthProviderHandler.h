// Google sign-in for `signInWithGoogle` and `linkWithGoogle`, and the Google library's sign-out.
// The library is configured with the service configuration's client ID (as client and as server
// client ID, so a server auth code comes back) and signs in over the web bridge's view controller
// with the call's `scopes`; its ID and access tokens become a Google credential.
#pragma once

#include "platform/bridge/plugin_call.h"

namespace plugin {

class FirebaseAuthentication;

class GoogleAuthProviderHandler {
 public:
  // The flow cannot start or go on; the call is answered with these.
  static constexpr const char* errorNoClientId =
      "Google sign-in needs a CLIENT_ID in GoogleService-Info.plist.";
  static constexpr const char* errorNoViewController =
      "Google sign-in needs the web bridge's view controller to present from.";
  static constexpr const char* errorNoIdToken = "Google sign-in returned no ID token.";

  explicit GoogleAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);
  // Signs the Google library's shared instance out.
  void signOut();

  FirebaseAuthentication& pluginImplementation;

 private:
  void startSignInWithGoogleFlow(const platform::PluginCallPtr& call, bool isLink);
};

}  // namespace plugin
