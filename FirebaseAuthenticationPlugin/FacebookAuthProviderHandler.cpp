/*
 * Runs Facebook login in its classic or limited form and passes the outcome to the
 * implementation's completion routines. Both entry points share startSignInWithFacebookFlow, which
 * reads the options, passes the provider gate and posts the login to the main queue. The state of
 * a request lives in the captures of its callbacks rather than in members, including the gate
 * pass, the call and, for limited login, the raw nonce. The callbacks hold the implementation
 * weakly and do nothing once it is gone.
 */
#include "FirebaseAuthenticationPlugin/FacebookAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "FirebaseAuthenticationPlugin/ProviderNonce.h"
#include "FirebaseAuthenticationPlugin/ProviderScopes.h"
#include "platform/bridge/bridge.h"
#include "platform/main_queue.h"

namespace plugin {
namespace {

// Keeps the localized text and the code of a platform error, with the code narrowed to int.
service::Error errorOf(const platform::SystemError& error) {
  return service::Error::other(error.localizedDescription, static_cast<int>(error.code));
}

}  // namespace

void FacebookAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  startSignInWithFacebookFlow(call, false);
}

void FacebookAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  startSignInWithFacebookFlow(call, true);
}

void FacebookAuthProviderHandler::signOut() { loginManager.logOut(); }

// Fetches all bytes in one request and maps each by remainder, for example byte 200 to index 200 %
// 64 = 8. As 256 is a multiple of 64, four byte values lead to each character and none is
// favoured; an alphabet size that does not divide 256 would lose that.
std::string FacebookAuthProviderHandler::randomNonceString(int length) {
  if (length < 1) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  const int status = platform::secRandomCopyBytes(bytes.size(), bytes.data());
  if (status != 0) nonceGenerationFailed(status);
  std::string nonce;
  for (std::uint8_t byte : bytes) nonce += kNonceAlphabet[byte % kNonceAlphabet.size()];
  return nonce;
}

std::string FacebookAuthProviderHandler::sha256(const std::string& input) {
  return hashedNonce(input);
}

// Duplicates are kept: scopes of {"email"} give "email", "public_profile", "email".
std::vector<std::string> FacebookAuthProviderHandler::permissions(
    const std::vector<std::string>& scopes) {
  std::vector<std::string> list = {"email", "public_profile"};
  list.insert(list.end(), scopes.begin(), scopes.end());
  return list;
}

void FacebookAuthProviderHandler::startSignInWithFacebookFlow(const platform::PluginCallPtr& call,
                                                              bool isLink) {
  const std::vector<std::string> scopes = stringsOption(*call, "scopes");
  const bool useLimitedLogin = call->getBool("useLimitedLogin", false);
  auto pass = pluginImplementation.enterProviderFlow(call, isLink);
  // The gate has already answered the call when it refuses a pass.
  if (!pass) return;

  // Held weakly because the login may finish after the implementation has been destroyed; a strong
  // reference in the callbacks would keep it alive for as long as they exist.
  std::weak_ptr<FirebaseAuthentication> weak = pluginImplementation.weak_from_this();
  // Answers the call, at most once, as a failure with `message` and `error`.
  const auto fail = [weak, call, isLink](const FirebaseAuthentication::OptionalText& message,
                                         const std::optional<service::Error>& error) {
    // Locking keeps the implementation alive while it answers. If it is gone, the call gets no
    // answer from here.
    auto self = weak.lock();
    if (!self) return;
    if (isLink) return self->handleFailedLink(call, message, error);
    self->handleFailedSignIn(call, message, error);
  };
  // Message for a login that ends without a usable token, worded for the mode of this request.
  const std::string canceled = isLink ? errorLinkCanceled : errorSignInCanceled;

  // The login presents UI, so it runs on the main queue. Capturing the pass keeps it held while
  // the block waits, and the login callbacks below copy it again, so it lasts until the login has
  // reported. The raw `this` may be used only after the expiry check on the first line.
  platform::postToMain([this, weak, call, isLink, scopes, useLimitedLogin, pass, fail,
                        canceled]() {
    if (weak.expired()) return;  // the handler went with the implementation
    auto* bridge = pluginImplementation.plugin.bridge();
    // Without a bridge the login starts with a null view controller.
    platform::UIViewController* from = bridge ? bridge->viewController() : nullptr;
    const auto list = permissions(scopes);
    const auto succeed = [weak, call, isLink](const service::AuthCredential& credential,
                                              const ProviderValues& values) {
      auto self = weak.lock();
      if (!self) return;
      if (isLink) return self->handleSuccessfulLink(call, credential, values);
      self->handleSuccessfulSignIn(call, credential, values);
    };

    if (useLimitedLogin) {
      // The raw nonce stays in the callback and only its hash goes into the login configuration.
      // Both the credential and the result need the raw value afterwards.
      const std::string rawNonce = randomNonceString(32);
      platform::LoginConfiguration configuration{
          list, platform::LoginConfiguration::Tracking::kLimited, sha256(rawNonce)};
      loginManager.logIn(
          from, std::move(configuration),
          [pass, fail, succeed, canceled, rawNonce](const platform::LoginResult& result) {
            using Kind = platform::LoginResult::Kind;
            if (result.kind == Kind::kFailed) {
              // A failure that carries no error falls back to a default one, so the rejection
              // still has an error object.
              return fail(std::nullopt, errorOf(result.error.value_or(platform::SystemError{})));
            }
            // An explicit cancel carries neither text nor error; the wording is left to the
            // rejection routine.
            if (result.kind == Kind::kCancelled) return fail(std::nullopt, std::nullopt);
            // Limited login leaves its token with the login library instead of in the result, so
            // it is read from there and may still be absent after a success.
            auto token = platform::FacebookLogin::currentAuthenticationToken();
            if (!token) return fail(canceled, std::nullopt);
            ProviderValues values;
            values.idToken = token->tokenString;
            values.nonce = rawNonce;
            succeed(service::AuthClient::oauthCredential("facebook.com", token->tokenString,
                                                         rawNonce, std::nullopt),
                    values);
          });
      return;
    }
    loginManager.logIn(list, from,
                       [pass, fail, succeed, canceled](
                           std::optional<platform::LoginManagerLoginResult> result,
                           std::optional<platform::SystemError> error) {
                         // The error is looked at first, since the result may be empty in that
                         // case.
                         if (error) return fail(std::nullopt, errorOf(*error));
                         // No result and a result without a token are treated alike, as a canceled
                         // login.
                         if (!result || !result->token) return fail(canceled, std::nullopt);
                         ProviderValues values;
                         // Classic login has no nonce and no identity token, so the access token
                         // is the only provider value filled in.
                         values.accessToken = result->token->tokenString;
                         succeed(service::AuthClient::facebookCredential(*values.accessToken),
                                 values);
                       });
  });
}

}  // namespace plugin
