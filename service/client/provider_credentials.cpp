// The credentials of the identity providers, as the provider flows hand them to the client.
#include "platform/main_queue.h"
#include "platform/providers/game_kit.h"
#include "service/client/auth_client.h"
#include "service/errors.h"

namespace service {

// Apple sends no access token here. The names bypass oauthCredential, which has no parameter for
// them, and are set on the finished credential.
AuthCredential AuthClient::appleCredential(std::string idToken, std::optional<std::string> rawNonce,
                                           std::optional<std::string> givenName,
                                           std::optional<std::string> familyName) {
  AuthCredential credential =
      oauthCredential("apple.com", std::move(idToken), std::move(rawNonce), std::nullopt);
  credential.givenName = std::move(givenName);
  credential.familyName = std::move(familyName);
  return credential;
}

AuthCredential AuthClient::googleCredential(std::string idToken, std::string accessToken) {
  return oauthCredential("google.com", std::move(idToken), std::nullopt, std::move(accessToken));
}

// Built by hand because there is only an access token: the ID token and the nonce keep their
// defaults.
AuthCredential AuthClient::facebookCredential(std::string accessToken) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kOAuth;
  credential.providerId = "facebook.com";
  credential.accessToken = std::move(accessToken);
  return credential;
}

// Nothing is checked here. An OAuth credential that cannot be sent is refused later, by
// canSendAssertion, when it is used to sign in or to link.
AuthCredential AuthClient::oauthCredential(std::string providerId, std::string idToken,
                                           std::optional<std::string> rawNonce,
                                           std::optional<std::string> accessToken) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kOAuth;
  credential.providerId = std::move(providerId);
  credential.idToken = std::move(idToken);
  credential.rawNonce = std::move(rawNonce);
  credential.accessToken = std::move(accessToken);
  return credential;
}

void AuthClient::gameCenterCredential(Completion<AuthCredential> completion) {
  // Holds `completion` by reference and moves it out when called, so it may run once at most, and
  // only before `completion` is moved into the fetch callback below. The early returns keep to
  // that.
  auto fail = [&completion](Error error) {
    platform::postToMain([completion = std::move(completion), error = std::move(error)] {
      completion(Outcome<AuthCredential>::failure(error));
    });
  };
  auto& player = platform::GKLocalPlayer::local();
  if (!player.available()) return fail(authError(AuthErrorCode::kGameKitNotLinked));
  if (!player.isAuthenticated())
    return fail(authError(AuthErrorCode::kLocalPlayerNotAuthenticated));
  // The player's identity is read before the fetch starts and travels into the callback as a copy,
  // which is why the lambda is mutable: it completes that copy.
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kGameCenter;
  credential.providerId = "gc.apple.com";
  credential.teamPlayerId = player.teamPlayerID();
  credential.gamePlayerId = player.gamePlayerID();
  credential.gameCenterDisplayName = player.displayName();
  player.fetchItemsForIdentityVerificationSignature(
      [credential, completion = std::move(completion)](
          std::optional<platform::IdentityVerificationSignature> items,
          std::optional<platform::SystemError> error) mutable {
        if (!items) {
          // Both values are optional, so a missing error falls back to a default one and the
          // caller still gets a failure.
          const auto failure = error.value_or(platform::SystemError{});
          return completion(Outcome<AuthCredential>::failure(
              Error::other(failure.localizedDescription, static_cast<int>(failure.code))));
        }
        // These four come from one fetch and must stay together: the signature is made over this
        // salt and timestamp.
        credential.publicKeyUrl = items->publicKeyUrl;
        credential.signature = items->signature;
        credential.salt = items->salt;
        credential.timestamp = items->timestamp;
        completion(Outcome<AuthCredential>::success(std::move(credential)));
      });
}

}  // namespace service
