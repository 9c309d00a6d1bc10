// Sign-in and linking with the providers that have no native library (Microsoft, Yahoo, Twitter,
// GitHub, OpenID Connect) through the service's hosted sign-in page. The hosted flow is not
// available in this build, so every request is answered with a failure.
#pragma once

#include <optional>
#include <string>

#include "platform/bridge/plugin_call.h"

namespace plugin {

class FirebaseAuthentication;

class OAuthProviderHandler {
 public:
  explicit OAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // Each flow answers `call` through the implementation's completion routines.
  void signIn(const platform::PluginCallPtr& call, const std::string& providerId);
  void link(const platform::PluginCallPtr& call, const std::string& providerId);

  // "Sign-in with <providerId> is not available in this build."
  static std::string unavailableMessage(const std::string& providerId);

  FirebaseAuthentication& pluginImplementation;
  // Provider id of the flow last started; absent until the first call.
  std::optional<std::string> provider;
};

}  // namespace plugin
