/*
 * Carries a hosted sign-in from the call to its answer in two steps. `start` checks the client,
 * enters the provider gate and prepares a provider object; `startFlow` runs later on the main
 * queue and asks the client for the credential. Sign-in and link share this path, and `isLink`
 * picks the completion routine at its end. Failures found here go through `fail`, while a refusal
 * at the gate is left to `enterProviderFlow`.
 */
#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/main_queue.h"
#include "service/errors.h"

namespace plugin {

void OAuthProviderHandler::signIn(const Call& call, const std::string& providerId) {
  start(call, providerId, false);
}

void OAuthProviderHandler::link(const Call& call, const std::string& providerId) {
  start(call, providerId, true);
}

void OAuthProviderHandler::applySignInOptions(const Call& call, service::OAuthProvider& target) {
  const auto& options = call->options();
  if (const auto parameters = options.find("customParameters");
      parameters != options.end() && parameters->is_array()) {
    for (const auto& element : *parameters) {
      if (!element.is_object()) continue;
      const auto key = element.find("key");
      const auto value = element.find("value");
      // Malformed elements are skipped without failing the call: {"key": "a", "value": 5} adds
      // nothing because its value is not a string, and the elements after it are still read.
      if (key == element.end() || value == element.end() || !key->is_string() ||
          !value->is_string()) {
        continue;
      }
      // The map is created with the first valid pair, so a call without one leaves
      // `customParameters` as it was.
      if (!target.customParameters) target.customParameters.emplace();
      (*target.customParameters)[key->get<std::string>()] = value->get<std::string>();
    }
  }
  std::vector<std::string> scopes;
  if (const auto given = options.find("scopes"); given != options.end() && given->is_array()) {
    for (const auto& scope : *given) {
      if (scope.is_string()) scopes.push_back(scope.get<std::string>());
    }
  }
  // Assigned even when empty, so scopes already on the provider are replaced by exactly what the
  // call gave.
  target.scopes = std::move(scopes);
}

void OAuthProviderHandler::start(const Call& call, const std::string& providerId, bool isLink) {
  service::AuthClient* client = pluginImplementation.auth();
  if (!client) return fail(call, isLink, std::string(errorClientMissing), std::nullopt);
  // One hosted page at a time: a second call fails as the hosted flow's own refusal would, and
  // the open flow keeps its provider.
  auto pass = pluginImplementation.enterProviderFlow(
      call, isLink, service::authError(service::AuthErrorCode::kWebContextCancelled));
  if (!pass) return;
  auto made = client->oAuthProvider(providerId);
  // Returning here destroys the local pass, so a provider that cannot be made does not keep the
  // gate shut.
  if (!made) return fail(call, isLink, std::nullopt, made.error());
  provider = *made;
  applySignInOptions(call, *provider);
  // The closure takes its own copy of the provider pointer, because the `provider` member is
  // replaced by the next flow that starts.
  platform::postToMain([this, call, flowProvider = provider, pass = std::move(pass), isLink] {
    startFlow(call, flowProvider, pass, isLink);
  });
}

void OAuthProviderHandler::startFlow(const Call& call,
                                     std::shared_ptr<service::OAuthProvider> flowProvider,
                                     ProviderFlowGate::Pass pass, bool isLink) {
  // Asked for again, since this runs in a later main queue turn than the check in `start`.
  service::AuthClient* client = pluginImplementation.auth();
  if (!client || !flowProvider) {
    return fail(call, isLink, std::string(errorClientMissing), std::nullopt);
  }
  client->getCredentialWithProvider(
      flowProvider,
      [this, call, flowProvider, pass, isLink](service::Outcome<service::AuthCredential> got) {
        if (!got) return fail(call, isLink, std::nullopt, got.error());
        if (!isLink) return pluginImplementation.handleSuccessfulSignIn(call, *got, {});
        // Whether anybody is signed in is known only now, after the page.
        if (!pluginImplementation.currentUser()) {
          return fail(call, true, std::string(FirebaseAuthenticationPlugin::errorNoUserSignedIn),
                      std::nullopt);
        }
        pluginImplementation.handleSuccessfulLink(call, *got, {});
      });
}

// Callers here pass either a message or an error and leave the other empty.
void OAuthProviderHandler::fail(const Call& call, bool isLink,
                                const std::optional<std::string>& message,
                                const std::optional<service::Error>& error) {
  if (isLink) {
    pluginImplementation.handleFailedLink(call, message, error);
  } else {
    pluginImplementation.handleFailedSignIn(call, message, error);
  }
}

}  // namespace plugin
