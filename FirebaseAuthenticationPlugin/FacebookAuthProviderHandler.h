// Facebook login for `signInWithFacebook` and `linkWithFacebook`, and the login manager's log-out.
// Classic login yields an access token and a Facebook credential; limited login (`useLimitedLogin`)
// yields an authentication token bound to a hashed nonce and an OAuth credential for
// "facebook.com". Permissions: "email", "public_profile", then the call's `scopes`.
#pragma once

#include <string>
#include <vector>

#include "platform/bridge/plugin_call.h"
#include "platform/providers/facebook_login.h"

namespace plugin {

class FirebaseAuthentication;

class FacebookAuthProviderHandler {
 public:
  static constexpr const char* errorSignInCanceled = "Sign in canceled.";
  static constexpr const char* errorLinkCanceled = "Link canceled.";

  explicit FacebookAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  void signIn(const platform::PluginCallPtr& call);
  void link(const platform::PluginCallPtr& call);
  // Logs the login manager out.
  void signOut();

  // `length` characters of the nonce alphabet, one random byte each (byte modulo 64); `length`
  // must be at least 1 (else the result is empty).
  static std::string randomNonceString(int length);
  static std::string sha256(const std::string& input);
  // "email", "public_profile", then `scopes` as given.
  static std::vector<std::string> permissions(const std::vector<std::string>& scopes);

  FirebaseAuthentication& pluginImplementation;
  // Used for every login and log-out of this handler.
  platform::FacebookLogin loginManager;

 private:
  void startSignInWithFacebookFlow(const platform::PluginCallPtr& call, bool isLink);
};

}  // namespace plugin
