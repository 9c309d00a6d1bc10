/*
 * Performs both kinds of Facebook login by asking the device for an answer and turning it into a
 * result for the completion. Each login notes its permissions, then waits with a weak reference to
 * the manager's life marker. A successful answer stores a token before the completion runs:
 * classic login sets the access token, login with a configuration the authentication token, and
 * neither touches the other's. These tokens are shared by all managers in the process, so a
 * log-out through one clears them for the others too.
 */
#include "platform/providers/facebook_login.h"

#include <mutex>

#include "platform/bundle.h"
#include "platform/device/identity_token.h"
#include "platform/security/security.h"
#include "platform/sheets/system_sheets.h"

namespace platform {
namespace {

constexpr const char* kDefaultSub = "10150000000000001";
constexpr const char* kDefaultEmail = "facebook.user@example.com";
constexpr const char* kDefaultName = "Sam Example";
// The system's "cancelled" error number, used for a failure that names none.
constexpr int kCancelledCode = -999;

// Both tokens are read and written under this mutex, and the static accessors return copies.
struct Tokens {
  std::mutex mutex;
  std::optional<FacebookAuthenticationToken> authentication;
  std::optional<FacebookAccessToken> access;
};

Tokens& currentTokens() {
  static Tokens tokens;
  return tokens;
}

JSObject defaultAccount() {
  return {{"sub", kDefaultSub}, {"email", kDefaultEmail}, {"name", kDefaultName}};
}

SystemError failureFrom(const ProviderAnswer& answer) {
  return failureOf(answer, SystemError::withCode(kFacebookLoginErrorDomain, kCancelledCode));
}

// The app's Facebook app ID ("FacebookAppID" of Info.plist), else the bundle identifier.
std::string appId() {
  const auto bundle = Bundle::main();
  return bundle->infoString("FacebookAppID").value_or(bundle->bundleIdentifier().value_or(""));
}

}  // namespace

// The marker's value is never read. Pending answers hold it weakly, and its expiry tells them that
// the manager has been destroyed.
FacebookLogin::FacebookLogin() : alive_(std::make_shared<bool>(true)) {}

FacebookLogin::~FacebookLogin() = default;

void FacebookLogin::logIn(std::vector<std::string> permissions, UIViewController* /*from*/,
                          ClassicCompletion completion) {
  // Set before the answer is known, so a cancelled or failed login changes it as well.
  lastPermissions_ = permissions;
  std::weak_ptr<bool> alive = alive_;
  answerFromDevice(SheetProvider::kFacebook, defaultAccount(), "authorize", "cancel",
                   [alive, permissions, completion = std::move(completion)](
                       const ProviderAnswer& answer) {
                     // The completion is dropped without a call, since its owner may be gone along
                     // with the manager.
                     if (alive.expired()) return;
                     if (answer.outcome == "fail") {
                       // A failure passes an error and no result, while a cancellation below
                       // passes a result and no error; callers have to look at both arguments.
                       return completion(std::nullopt, failureFrom(answer));
                     }
                     LoginManagerLoginResult result;
                     if (answer.outcome == "cancel") {
                       result.isCancelled = true;
                       return completion(result, std::nullopt);
                     }
                     result.token = FacebookAccessToken{"EAAB.standin." + randomHex(16)};
                     // The requested permissions are reported as granted in full; the answer has
                     // no part in it.
                     result.grantedPermissions = permissions;
                     {
                       // The block releases the lock before the completion runs. A completion that
                       // called currentAccessToken() or logOut() would otherwise lock the same
                       // non-recursive mutex again on this thread.
                       std::lock_guard lock(currentTokens().mutex);
                       currentTokens().access = result.token;
                     }
                     completion(result, std::nullopt);
                   });
}

void FacebookLogin::logIn(UIViewController* /*from*/, LoginConfiguration configuration,
                          Completion completion) {
  lastPermissions_ = configuration.permissions;
  std::weak_ptr<bool> alive = alive_;
  answerFromDevice(
      SheetProvider::kFacebook, defaultAccount(), "authorize", "cancel",
      [alive, configuration, completion = std::move(completion)](const ProviderAnswer& answer) {
        if (alive.expired()) return;
        if (answer.outcome == "cancel") return completion({LoginResult::Kind::kCancelled, {}});
        if (answer.outcome == "fail") {
          return completion({LoginResult::Kind::kFailed, failureFrom(answer)});
        }
        IdentityClaims claims;
        claims.issuer = "https://www.facebook.com";
        claims.audience = appId();
        claims.subject = answer.text("sub", kDefaultSub);
        claims.email = answer.text("email", kDefaultEmail);
        claims.name = answer.text("name", kDefaultName);
        // The service does not take Facebook's word for an email address.
        claims.emailVerified = false;
        // With tracking enabled the claims carry no nonce, although the stored token below keeps
        // the configuration's nonce in either case.
        if (configuration.tracking == LoginConfiguration::Tracking::kLimited) {
          claims.nonce = configuration.nonce;
        }
        {
          // As in classic login, the token is in place and the lock released by the time the
          // completion asks for it.
          std::lock_guard lock(currentTokens().mutex);
          currentTokens().authentication =
              FacebookAuthenticationToken{unsignedIdentityToken(claims), configuration.nonce};
        }
        completion({LoginResult::Kind::kSuccess, {}});
      });
}

void FacebookLogin::logOut() {
  // The count belongs to this manager, while the tokens cleared below belong to the process.
  ++logOutCount_;
  std::lock_guard lock(currentTokens().mutex);
  currentTokens().authentication.reset();
  currentTokens().access.reset();
}

std::optional<FacebookAuthenticationToken> FacebookLogin::currentAuthenticationToken() {
  std::lock_guard lock(currentTokens().mutex);
  return currentTokens().authentication;
}

std::optional<FacebookAccessToken> FacebookLogin::currentAccessToken() {
  std::lock_guard lock(currentTokens().mutex);
  return currentTokens().access;
}

}  // namespace platform
