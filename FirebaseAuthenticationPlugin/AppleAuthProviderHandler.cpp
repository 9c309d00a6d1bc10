/*
 * Runs one Sign in with Apple request at a time and turns its callbacks into a sign-in or link.
 * Both entry points meet in startSignInWithAppleFlow, which passes the provider gate, records
 * mode, call and pass, and starts a controller with this object as its delegate. One of the two
 * callbacks then takes the stored call out, gives up the pass and hands the outcome to the
 * completion routines of the implementation. The stored nonce and mode stay set after that, while
 * the call and the pass belong to the open request alone.
 */
#include "FirebaseAuthenticationPlugin/AppleAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "FirebaseAuthenticationPlugin/ProviderNonce.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/logger.h"

namespace plugin {
namespace {

// Whether `bytes` is well-formed UTF-8.
bool isUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The high bits of the lead byte give the sequence length: 0x41 gives 1, 0xC3 >> 5 is 6 and
    // gives 2, 0xE2 >> 4 is 14 and gives 3, 0xF0 >> 3 is 30 and gives 4. A continuation byte such
    // as 0x80 in lead position matches none of these and gives 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                                             : (lead >> 3) == 30   ? 4
                                                                                   : 0;
    // Checked before the inner loop, which would otherwise read past the end when the text is cut
    // off inside a sequence.
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Continuation bytes have the form 10xxxxxx, so their top two bits shift down to 2.
      if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

void AppleAuthProviderHandler::signIn(const platform::PluginCallPtr& call) {
  startSignInWithAppleFlow(call, false);
}

void AppleAuthProviderHandler::link(const platform::PluginCallPtr& call) {
  startSignInWithAppleFlow(call, true);
}

void AppleAuthProviderHandler::startSignInWithAppleFlow(const platform::PluginCallPtr& call,
                                                        bool link) {
  // A second request while the sheet is up is turned away; the open one keeps its state.
  auto pass = pluginImplementation.enterProviderFlow(call, link);
  // An empty pass means enterProviderFlow has already answered the call with a failure, so nothing
  // more may be done with it here.
  if (!pass) return;
  isLink = link;
  call_ = call;
  pass_ = std::move(pass);
  currentNonce = randomNonceString(32);

  platform::AppleIDRequest request;
  request.requestedScopes = {"fullName", "email"};
  // Apple receives the hash only. The raw nonce stays in currentNonce and goes into the credential
  // later, where it can be matched against the hash carried by the identity token.
  request.nonce = sha256(*currentNonce);
  // Kept in a member because the controller has to outlive this function: its result arrives later
  // through the delegate methods.
  controller_ = std::make_shared<platform::AuthorizationController>(
      std::vector<platform::AppleIDRequest>{std::move(request)});
  controller_->delegate = this;
  controller_->presentationContextProvider = this;
  controller_->performRequests();
}

// Draws by rejection: a byte is used only if it is a valid index into the alphabet, so each
// character is equally likely. With 64 characters about one byte in four is kept, so a round of 16
// yields around 4 characters and a nonce of 32 takes around 8 rounds.
std::string AppleAuthProviderHandler::randomNonceString(int length) {
  if (length < 1) return {};
  std::string result;
  while (result.size() < static_cast<std::size_t>(length)) {
    std::uint8_t bytes[16];
    for (auto& byte : bytes) {
      const int status = platform::secRandomCopyBytes(1, &byte);
      if (status != 0) nonceGenerationFailed(status);
    }
    for (std::uint8_t byte : bytes) {
      // The last round may hold more usable bytes than are needed; the surplus is dropped so that
      // the length is exact.
      if (result.size() == static_cast<std::size_t>(length)) break;
      if (byte < kNonceAlphabet.size()) result += kNonceAlphabet[byte];
    }
  }
  return result;
}

std::string AppleAuthProviderHandler::sha256(const std::string& input) {
  return hashedNonce(input);
}

// Gives the view controller to present the sheet on, or null when the plugin has no bridge.
platform::UIViewController* AppleAuthProviderHandler::presentationAnchor() {
  auto* bridge = pluginImplementation.plugin.bridge();
  return bridge ? bridge->viewController() : nullptr;
}

void AppleAuthProviderHandler::fail(const std::string& message) {
  platform::Logger::shared().log(message);
  // The call is taken out and the pass given up before the answer goes out, so the handler is
  // already free for a new request when the caller hears of the failure.
  const auto call = std::move(call_);
  pass_.reset();
  // With no request ever started the mode is empty and counts as sign-in; the call is then null
  // too, which the failure routine ignores, so only the log line remains.
  if (isLink.value_or(false)) {
    pluginImplementation.handleFailedLink(call, message, std::nullopt);
  } else {
    pluginImplementation.handleFailedSignIn(call, message, std::nullopt);
  }
}

void AppleAuthProviderHandler::didCompleteWithAuthorization(
    const platform::Authorization& authorization) {
  if (!authorization.appleIDCredential) return fail(errorOtherCredential);
  // startSignInWithAppleFlow sets the nonce before it starts the controller, so an empty one means
  // that no request came before this callback.
  if (!currentNonce) return fail(errorInvalidState);
  const auto& credential = *authorization.appleIDCredential;
  if (!credential.identityToken) return fail(errorNoIdentityToken);
  std::optional<std::string> authorizationCode;
  // The authorization code is optional: one that is absent or not text is left out of the result,
  // whereas an unusable identity token ends the flow.
  if (credential.authorizationCode && isUtf8(*credential.authorizationCode)) {
    authorizationCode = credential.authorizationCode;
  }
  const std::string& idToken = *credential.identityToken;
  if (!isUtf8(idToken)) {
    return fail(errorTokenNotText + std::to_string(idToken.size()) + " bytes");
  }
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
  if (credential.fullName) {
    givenName = credential.fullName->givenName;
    familyName = credential.fullName->familyName;
  }
  std::optional<std::string> displayName;
  // Needs both parts; with only a given name the display name stays empty, though the given name
  // still goes into the credential.
  if (givenName && familyName) displayName = *givenName + " " + *familyName;

  const auto appleCredential =
      service::AuthClient::appleCredential(idToken, currentNonce, givenName, familyName);
  ProviderValues values;
  values.idToken = idToken;
  values.nonce = currentNonce;
  values.displayName = displayName;
  values.authorizationCode = authorizationCode;
  // Same order as in fail: the request is closed before its answer is sent. A repeated callback
  // would find a null call, which the completion routines ignore.
  const auto call = std::move(call_);
  pass_.reset();
  if (!isLink) return;
  if (*isLink) {
    pluginImplementation.handleSuccessfulLink(call, appleCredential, values);
  } else {
    pluginImplementation.handleSuccessfulSignIn(call, appleCredential, values);
  }
}

void AppleAuthProviderHandler::didCompleteWithError(const platform::SystemError& error) {
  // The mode is set before a request is performed, so an empty one means there is no call to
  // answer.
  if (!isLink) return;
  const auto call = std::move(call_);
  pass_.reset();
  const auto failure = service::Error::other(error.localizedDescription, static_cast<int>(error.code));
  if (*isLink) {
    pluginImplementation.handleFailedLink(call, std::nullopt, failure);
  } else {
    pluginImplementation.handleFailedSignIn(call, std::nullopt, failure);
  }
}

}  // namespace plugin
