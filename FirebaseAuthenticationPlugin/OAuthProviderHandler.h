// Sign-in and linking with the providers that have no native library (Microsoft, Yahoo, Twitter,
// GitHub, OpenID Connect) through the service's hosted sign-in page: each call gets a new provider
// object of the client with the page's custom parameters and scopes, the client shows the page,
// and the credential it returns goes to the implementation's completion routines.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "FirebaseAuthenticationPlugin/ProviderFlowGate.h"
#include "platform/bridge/plugin_call.h"
#include "service/hosted_flow/oauth_provider.h"
#include "service/types.h"

namespace plugin {

class FirebaseAuthentication;

class OAuthProviderHandler {
 public:
  using Call = platform::PluginCallPtr;

  explicit OAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  // Each flow answers `call` through the implementation's completion routines.
  void signIn(const Call& call, const std::string& providerId);
  void link(const Call& call, const std::string& providerId);

  // Copies the call's "customParameters" (elements with string "key" and "value"; a later key
  // wins) and "scopes" (strings) onto `provider`.
  static void applySignInOptions(const Call& call, service::OAuthProvider& provider);

  // The text a call is rejected with when the client has no hosted sign-in to offer.
  static constexpr const char* errorClientMissing =
      "The authentication client is not available, so the hosted sign-in cannot start.";

  FirebaseAuthentication& pluginImplementation;
  // The provider object of the flow last started; absent until the first call.
  std::shared_ptr<service::OAuthProvider> provider;

 private:
  void start(const Call& call, const std::string& providerId, bool isLink);
  // Runs the hosted page for `flowProvider` (the sign-in or the link flow); the flow keeps the
  // provider and its gate pass until it ends.
  void startFlow(const Call& call, std::shared_ptr<service::OAuthProvider> flowProvider,
                 ProviderFlowGate::Pass pass, bool isLink);
  void fail(const Call& call, bool isLink, const std::optional<std::string>& message,
            const std::optional<service::Error>& error);
};

}  // namespace plugin
