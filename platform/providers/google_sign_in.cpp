/*
 * Turns a device or sheet answer into a sign-in result with tokens. `signIn` copies the
 * configuration, notes the scopes and asks through `answerFromDevice`; the completion passed there
 * builds either an error or the result. A configuration has to be set first. The mutex guards the
 * configuration and the last scopes, while the sign-out count is atomic and needs no lock.
 */
#include "platform/providers/google_sign_in.h"

#include "platform/device/identity_token.h"
#include "platform/main_queue.h"
#include "platform/security/security.h"
#include "platform/sheets/system_sheets.h"

namespace platform {
namespace {

constexpr const char* kDefaultSub = "104200000000000000001";
constexpr const char* kDefaultEmail = "google.user@example.com";
constexpr const char* kDefaultName = "Sam Example";

}  // namespace

GoogleSignIn& GoogleSignIn::sharedInstance() {
  static GoogleSignIn instance;
  return instance;
}

std::optional<GoogleSignInConfiguration> GoogleSignIn::configuration() const {
  std::lock_guard lock(mutex_);
  return configuration_;
}

void GoogleSignIn::setConfiguration(GoogleSignInConfiguration configuration) {
  std::lock_guard lock(mutex_);
  configuration_ = std::move(configuration);
}

std::vector<std::string> GoogleSignIn::lastAdditionalScopes() const {
  std::lock_guard lock(mutex_);
  return lastScopes_;
}

void GoogleSignIn::reset() {
  std::lock_guard lock(mutex_);
  configuration_.reset();
  lastScopes_.clear();
  signOutCount_ = 0;
}

void GoogleSignIn::signIn(UIViewController* /*presenting*/, std::optional<std::string> /*hint*/,
                          std::vector<std::string> additionalScopes, Completion completion) {
  // `configuration()` locks `mutex_` itself, so it must stay outside the locked block below; the
  // mutex is not recursive. The copy travels into the completion, so a later `setConfiguration` or
  // `reset` does not change the audience of a sign-in under way.
  const auto configured = configuration();
  {
    std::lock_guard lock(mutex_);
    // Recorded before the configuration check, so a sign-in that fails for want of one still shows
    // its scopes.
    lastScopes_ = additionalScopes;
  }
  if (!configured) {
    SystemError error{kGoogleSignInErrorDomain, -4, "No sign-in configuration was set."};
    postToMain([completion = std::move(completion), error] { completion(std::nullopt, error); });
    return;
  }
  JSObject account = {{"sub", kDefaultSub}, {"email", kDefaultEmail}, {"name", kDefaultName}};
  answerFromDevice(
      SheetProvider::kGoogle, std::move(account), "authorize", "cancel",
      [completion = std::move(completion), configured](const ProviderAnswer& answer) {
        // Serves both as the cancel error and as the fallback for "fail", so a failure with
        // neither code nor message is reported as a cancellation, code -5.
        const SystemError canceled{kGoogleSignInErrorDomain, kGoogleSignInErrorCanceled,
                                   "The user canceled the sign-in flow."};
        if (answer.outcome == "cancel") return completion(std::nullopt, canceled);
        if (answer.outcome == "fail") return completion(std::nullopt, failureOf(answer, canceled));
        // Outcomes other than "cancel" and "fail" end up here and produce a result; fields the
        // answer leaves out take the defaults.
        IdentityClaims claims;
        claims.issuer = "https://accounts.google.com";
        claims.audience = configured->clientID;
        claims.subject = answer.text("sub", kDefaultSub);
        claims.email = answer.text("email", kDefaultEmail);
        claims.name = answer.text("name", kDefaultName);
        GoogleSignInResult result;
        // Taken from the claims so that the user ID and the token's subject agree.
        result.user.userID = claims.subject;
        result.user.idToken = GoogleToken{unsignedIdentityToken(claims)};
        // 16 random bytes become 32 hex digits after the prefix.
        result.user.accessToken = GoogleToken{"ya29.standin." + randomHex(16)};
        if (configured->serverClientID) {
          result.serverAuthCode = answer.text("serverAuthCode", "4/standin." + randomHex(12));
        }
        completion(std::move(result), std::nullopt);
      });
}

}  // namespace platform
