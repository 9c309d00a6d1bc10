/*
 * Turns runs of GameKit's authentication handler into answers for pending Game Center calls.
 * `signIn` and `link` do no more than install the handler; which call a run answers, and whether
 * it signs in or links, comes from the implementation's `gameCenterCalls`. `authenticateHandler`
 * then takes one of three paths: it presents a screen and leaves the call pending, fails the
 * latest call, or asks the client for a credential and completes the call with it.
 */
#include "FirebaseAuthenticationPlugin/GameCenterAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/bridge/bridge.h"
#include "platform/main_queue.h"
#include "platform/providers/game_kit.h"

namespace plugin {
namespace {

// Answers the latest unanswered Game Center call with a failure, if there is one.
void failLatest(FirebaseAuthentication& implementation,
                const FirebaseAuthentication::OptionalText& message,
                const std::optional<service::Error>& error) {
  auto latest = implementation.gameCenterCalls.takeLatest();
  if (!latest.call) return;
  // The mode belongs to the call taken, not to the run: with a sign-in and then a link waiting,
  // the first failure goes to `handleFailedLink`.
  if (latest.isLink) return implementation.handleFailedLink(latest.call, message, error);
  implementation.handleFailedSignIn(latest.call, message, error);
}

}  // namespace

void GameCenterAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  startSignInWithGameCenterFlow(call, false);
}

void GameCenterAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  startSignInWithGameCenterFlow(call, true);
}

// The mode travels with each call in `gameCenterCalls`, so the handler itself needs only this
// object; the implementation (and so this handler) lives as long as the process.
void GameCenterAuthProviderHandler::startSignInWithGameCenterFlow(const platform::PluginCallPtr&,
                                                                  bool) {
  // GameKit keeps the handler after this method returns, so the closure holds the implementation
  // weakly instead of extending its life.
  std::weak_ptr<FirebaseAuthentication> weak = pluginImplementation.weak_from_this();
  platform::GKLocalPlayer::local().setAuthenticateHandler(
      [weak](std::shared_ptr<platform::UIViewController> viewController,
             std::optional<platform::SystemError> error) {
        auto self = weak.lock();
        if (!self || !self->gameCenterAuthProviderHandler) return;
        self->gameCenterAuthProviderHandler->authenticateHandler(std::move(viewController),
                                                                 std::move(error));
      });
}

void GameCenterAuthProviderHandler::authenticateHandler(
    std::shared_ptr<platform::UIViewController> viewController,
    std::optional<platform::SystemError> error) {
  auto& implementation = pluginImplementation;
  // Tested before the error, so a run that brings both shows the screen and drops the error. No
  // call is taken on this path: it must stay pending for the run that follows the screen.
  if (viewController) {
    // The answer comes with GameKit's next run, once the person has finished the screen.
    std::weak_ptr<FirebaseAuthentication> weak = implementation.weak_from_this();
    platform::postToMain([weak, viewController = std::move(viewController)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      auto* bridge = self->plugin.bridge();
      platform::UIViewController* presenting = bridge ? bridge->viewController() : nullptr;
      // With nothing to present from, no screen appears that could lead to another run, so the
      // waiting call is failed here.
      if (!presenting) return failLatest(*self, std::string(errorNoViewController), std::nullopt);
      presenting->present(std::move(viewController), /*animated=*/true);
    });
    return;
  }
  if (error) {
    return failLatest(
        implementation, std::nullopt,
        service::Error::other(error->localizedDescription, static_cast<int>(error->code)));
  }
  // Taken before the asynchronous request and carried in its closure, so the credential goes to
  // this call even if another Game Center call arrives meanwhile.
  auto latest = implementation.gameCenterCalls.takeLatest();
  if (!latest.call) return;
  auto* client = implementation.auth();
  if (!client) {
    const auto missing =
        RuntimeError(FirebaseAuthenticationPlugin::errorClientNotConfigured).toError();
    if (latest.isLink) return implementation.handleFailedLink(latest.call, std::nullopt, missing);
    return implementation.handleFailedSignIn(latest.call, std::nullopt, missing);
  }
  std::weak_ptr<FirebaseAuthentication> weak = implementation.weak_from_this();
  client->gameCenterCredential([weak, latest](service::Outcome<service::AuthCredential> outcome) {
    auto self = weak.lock();
    if (!self) return;
    if (outcome) {
      if (latest.isLink) return self->handleSuccessfulLink(latest.call, *outcome, {});
      return self->handleSuccessfulSignIn(latest.call, *outcome, {});
    }
    if (latest.isLink) return self->handleFailedLink(latest.call, std::nullopt, outcome.error());
    self->handleFailedSignIn(latest.call, std::nullopt, outcome.error());
  });
}

}  // namespace plugin
