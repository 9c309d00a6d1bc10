/*
 * Runs a Google sign-in or link from the page's call to its answer. `startSignInWithGoogleFlow`
 * first checks what can be checked at once, the client ID and the presenting view controller, and
 * only then enters the provider gate and posts the sheet to the main queue. The library's callback
 * turns the tokens into a credential and hands it to the implementation, with `isLink` choosing
 * the completion routine throughout.
 */
#include "FirebaseAuthenticationPlugin/GoogleAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "FirebaseAuthenticationPlugin/ProviderScopes.h"
#include "platform/bridge/bridge.h"
#include "platform/main_queue.h"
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
  auto& implementation = pluginImplementation;
  // Captures by reference, so it serves only the checks made before this method returns. The
  // posted closures outlive these locals and answer through `self` instead.
  const auto fail = [&](const char* message) {
    if (isLink) return implementation.handleFailedLink(call, std::string(message), std::nullopt);
    implementation.handleFailedSignIn(call, std::string(message), std::nullopt);
  };
  auto& core = implementation.plugin.core();
  const auto options = core.hasDefaultApp() ? core.defaultOptions() : std::nullopt;
  // A missing default app, missing options and a missing client ID all end as an empty value here,
  // so one check covers the three.
  const auto clientId = options ? options->clientId() : std::nullopt;
  if (!clientId) return fail(errorNoClientId);
  auto& google = platform::GoogleSignIn::sharedInstance();
  google.setConfiguration({*clientId, *clientId});

  auto* bridge = implementation.plugin.bridge();
  platform::UIViewController* presenting = bridge ? bridge->viewController() : nullptr;
  if (!presenting) return fail(errorNoViewController);
  std::vector<std::string> scopes = stringsOption(*call, "scopes");

  auto pass = implementation.enterProviderFlow(call, isLink);
  // No `fail` here: `enterProviderFlow` received the call and its mode, and the refusal is left to
  // it.
  if (!pass) return;
  std::weak_ptr<FirebaseAuthentication> weak = implementation.weak_from_this();
  platform::postToMain([weak, call, isLink, presenting, scopes = std::move(scopes),
                        pass = std::move(pass)]() mutable {
    platform::GoogleSignIn::sharedInstance().signIn(
        presenting, std::nullopt, std::move(scopes),
        [weak, call, isLink, pass = std::move(pass)](
            std::optional<platform::GoogleSignInResult> result,
            std::optional<platform::SystemError> error) mutable {
          // The pass goes before the call is answered, so this closure no longer holds the gate
          // when the page reacts to the answer with a new sign-in. It also goes when the
          // implementation no longer exists.
          pass.reset();
          auto self = weak.lock();
          if (!self) return;
          if (error) {
            const auto failure =
                service::Error::other(error->localizedDescription, static_cast<int>(error->code));
            if (isLink) return self->handleFailedLink(call, std::nullopt, failure);
            return self->handleFailedSignIn(call, std::nullopt, failure);
          }
          // The credential is built from the ID token, so a result without one counts as a failure
          // even though the library reported no error.
          if (!result || !result->user.idToken) {
            const std::string message = errorNoIdToken;
            if (isLink) return self->handleFailedLink(call, message, std::nullopt);
            return self->handleFailedSignIn(call, message, std::nullopt);
          }
          ProviderValues values;
          values.idToken = result->user.idToken->tokenString;
          values.accessToken = result->user.accessToken.tokenString;
          values.serverAuthCode = result->serverAuthCode;
          const auto credential =
              service::AuthClient::googleCredential(*values.idToken, *values.accessToken);
          if (isLink) return self->handleSuccessfulLink(call, credential, values);
          self->handleSuccessfulSignIn(call, credential, values);
        });
  });
}

}  // namespace plugin
