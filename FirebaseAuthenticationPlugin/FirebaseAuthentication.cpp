/*
 * Carries out the plugin's authentication operations against the auth client, and owns the
 * provider handlers that collect credentials. Creation configures the default app, builds the
 * handlers and registers listeners; after that, calls go straight to the client or through a
 * handler. A handler comes back through handleSuccessfulSignIn, handleSuccessfulLink or their
 * failure counterparts, which use the call to answer. The client is looked up for each operation
 * and may be missing, so each path has an answer for that case. Asynchronous answers to calls
 * capture the implementation weakly.
 */
#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"

#include "FirebaseAuthenticationPlugin/AppleAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/FacebookAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationHelper.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "FirebaseAuthenticationPlugin/GameCenterAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/GoogleAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/PhoneAuthProviderHandler.h"
#include "platform/bridge/logger.h"
#include "platform/tracking/tracking_manager.h"

namespace plugin {
namespace {

using Helper = FirebaseAuthenticationHelper;
using Plugin = FirebaseAuthenticationPlugin;
using service::AuthDataResult;
using service::Error;
using service::Outcome;

constexpr const char* kMissingConfigurationLine =
    "[FirebaseAuthentication] Firebase was not configured: GoogleService-Info.plist is missing "
    "from the app bundle.";

// Exact, case-sensitive comparison: "Apple.com" in the configuration does not enable "apple.com".
bool listed(const std::vector<std::string>& providers, const char* id) {
  for (const auto& provider : providers) {
    if (provider == id) return true;
  }
  return false;
}

}  // namespace

// Construction and start are separate steps because start calls weak_from_this, which yields an
// empty pointer until a shared_ptr owns the object. Calling start from the constructor would
// register listeners that could never reach the implementation.
std::shared_ptr<FirebaseAuthentication> FirebaseAuthentication::create(
    FirebaseAuthenticationPlugin& owner, FirebaseAuthenticationConfig configuration) {
  std::shared_ptr<FirebaseAuthentication> implementation(
      new FirebaseAuthentication(owner, std::move(configuration)));
  implementation->start();
  return implementation;
}

// Every handler slot starts empty.
FirebaseAuthentication::FirebaseAuthentication(FirebaseAuthenticationPlugin& owner,
                                               FirebaseAuthenticationConfig configuration)
    : plugin(owner), config(std::move(configuration)) {}

// Defined here, where the included headers make the handler types complete, as deleting them
// requires.
FirebaseAuthentication::~FirebaseAuthentication() = default;

// Sets up in a fixed order: default app, handlers, then listeners on the client. An app that is
// already configured is used as it is.
void FirebaseAuthentication::start() {
  auto& core = plugin.core();
  if (!core.hasDefaultApp()) {
    auto options = core.defaultOptions();
    if (!options) {
      platform::logging::error(kMissingConfigurationLine);
      // Leaves before any handler is made, so provider calls are later rejected as not enabled and
      // OAuth calls as having no client.
      return;
    }
    // A refused configuration leaves the app without a client; the core has logged its check,
    // and the refusal itself is logged here.
    if (auto configured = core.configure(*options); !configured) {
      Helper::log(configured.error().message);
    }
  }
  // Runs even if the configuration was refused. The handlers then exist without a client, and the
  // lack of one is reported when a call needs it.
  initAuthProviderHandlers(config);

  auto* client = auth();
  if (!client) return;
  // The listeners must not own the implementation, or it would stay alive as long as they are
  // registered; once it is gone they do nothing.
  std::weak_ptr<FirebaseAuthentication> weak = weak_from_this();
  // The listeners live as long as the process; their handles are not kept.
  client->addStateDidChangeListener([weak](const std::optional<service::User>&) {
    if (auto self = weak.lock()) self->plugin.handleAuthStateChange();
  });
  client->addIdTokenDidChangeListener([weak](const std::optional<service::User>&) {
    if (auto self = weak.lock()) self->plugin.handleIdTokenChange();
  });
  if (config.authDomain) client->setCustomAuthDomain(*config.authDomain);
}

// A slot stays null unless its id is listed, and the routing methods below take a null slot as
// "not enabled". Listing an id twice has no further effect.
void FirebaseAuthentication::initAuthProviderHandlers(const FirebaseAuthenticationConfig& from) {
  const auto& providers = from.providers;
  if (listed(providers, "apple.com")) {
    appleAuthProviderHandler = std::make_unique<AppleAuthProviderHandler>(*this);
  }
  if (listed(providers, "gc.apple.com")) {
    gameCenterAuthProviderHandler = std::make_unique<GameCenterAuthProviderHandler>(*this);
  }
  if (listed(providers, "facebook.com")) {
    facebookAuthProviderHandler = std::make_unique<FacebookAuthProviderHandler>(*this);
  }
  if (listed(providers, "google.com")) {
    googleAuthProviderHandler = std::make_unique<GoogleAuthProviderHandler>(*this);
  }
  if (listed(providers, "phone")) {
    phoneAuthProviderHandler = std::make_unique<PhoneAuthProviderHandler>(*this);
  }
  // Made without a check of the list, so a null OAuth handler means that start left early, not
  // that a provider is disabled.
  oAuthProviderHandler = std::make_unique<OAuthProviderHandler>(*this);
}

// Looked up on each use rather than stored, so a caller has to check for null unless it already
// holds a current user.
service::AuthClient* FirebaseAuthentication::auth() const { return plugin.core().auth(); }

// A missing client looks the same as nobody being signed in. In return, a user from here implies
// that a client exists, which is why callers that hold one use auth() without a null check.
std::optional<service::User> FirebaseAuthentication::currentUser() const {
  auto* client = auth();
  return client ? client->currentUser() : std::nullopt;
}

Error FirebaseAuthentication::clientMissing() {
  return RuntimeError(Plugin::errorClientNotConfigured).toError();
}

// Rejects the call itself when there is no client, so a caller that gets null must return without
// answering again.
service::AuthClient* FirebaseAuthentication::clientFor(const Call& call) const {
  auto* client = auth();
  if (!client) Helper::rejectCall(call, clientMissing());
  return client;
}

// Answers the call when the handler is absent; on false the caller has only to return.
bool FirebaseAuthentication::providerEnabled(const Call& call, bool present,
                                             const char* providerName) {
  if (!present) Helper::rejectCall(call, Plugin::notEnabledMessage(providerName));
  return present;
}

// --- Email, anonymous and custom-token sign-in ----------------------------------------------

service::Completion<AuthDataResult> FirebaseAuthentication::currentUserAnswer(const Call& call) {
  // The answer reaches the call only while the implementation exists, since the lambda holds it
  // weakly but holds the call itself by copy.
  return [weak = weak_from_this(), call](Outcome<AuthDataResult> outcome) {
    auto self = weak.lock();
    if (!self) return;
    // Serves sign-ins as well; the link routine forwards to the sign-in one, so the rejection is
    // the same.
    if (!outcome) return self->handleFailedLink(call, std::nullopt, outcome.error());
    // The user this operation adopted, without credential or additional information: another
    // flow may have changed the current user meanwhile.
    call->resolve(Helper::createSignInResult(std::nullopt, outcome->user, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt));
  };
}

service::Completion<AuthDataResult> FirebaseAuthentication::signInResultAnswer(const Call& call,
                                                                               bool isLink) {
  // There are no provider tokens in these flows, so the value fields of the result stay empty and
  // only what the client returns is filled in.
  return credentialAnswer(call, ProviderValues{}, isLink);
}

// The call's own skipNativeAuth takes precedence over the configured default. The checks run in
// order and the first that fails gives the single answer: with both email and password missing,
// only the email is reported.
void FirebaseAuthentication::createUserWithEmailAndPassword(const Call& call) {
  if (call->getBool("skipNativeAuth", config.skipNativeAuth)) {
    return Helper::rejectCall(call, Plugin::errorEmailSignInSkipNativeAuth);
  }
  auto email = call->getString("email");
  if (!email) return Helper::rejectCall(call, Plugin::errorEmailMissing);
  auto password = call->getString("password");
  if (!password) return Helper::rejectCall(call, Plugin::errorPasswordMissing);
  auto* client = clientFor(call);
  if (!client) return;
  client->createUser(*email, *password, currentUserAnswer(call));
}

// Only the configured skipNativeAuth counts here. A missing email or password becomes an empty
// string and is left for the client to judge, unlike in createUserWithEmailAndPassword.
void FirebaseAuthentication::signInWithEmailAndPassword(const Call& call) {
  if (config.skipNativeAuth) {
    return Helper::rejectCall(call, Plugin::errorEmailSignInSkipNativeAuth);
  }
  const std::string email = call->getString("email", "");
  const std::string password = call->getString("password", "");
  auto* client = clientFor(call);
  if (!client) return;
  client->signIn(email, password, currentUserAnswer(call));
}

void FirebaseAuthentication::linkWithEmailAndPassword(const Call& call) {
  if (call->getBool("skipNativeAuth", config.skipNativeAuth)) {
    return Helper::rejectCall(call, Plugin::errorEmailSignInSkipNativeAuth);
  }
  // The user is checked before the credentials are read, so a call with nobody signed in is
  // rejected for that, whatever else it lacks. It also guarantees the client used for the link.
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, Plugin::errorNoUserSignedIn);
  const std::string email = call->getString("email", "");
  const std::string password = call->getString("password", "");
  auto credential = service::AuthClient::emailCredential(email, password);
  auth()->link(*user, credential, signInResultAnswer(call, true));
}

void FirebaseAuthentication::signInAnonymously(const Call& call) {
  // An anonymous sign-in produces no credential to hand back, so it cannot be done without the
  // native client.
  if (config.skipNativeAuth) {
    return Helper::rejectCall(call, Plugin::errorSignInAnonymouslySkipNativeAuth);
  }
  auto* client = clientFor(call);
  if (!client) return;
  client->signInAnonymously(signInResultAnswer(call, false));
}

void FirebaseAuthentication::signInWithCustomToken(const Call& call) {
  // As with account creation, a skipNativeAuth in the call overrides the configured one.
  if (call->getBool("skipNativeAuth", config.skipNativeAuth)) {
    return Helper::rejectCall(call, Plugin::errorCustomTokenSkipNativeAuth);
  }
  const std::string token = call->getString("token", "");
  auto* client = clientFor(call);
  if (!client) return;
  client->signInWithCustomToken(token, currentUserAnswer(call));
}

// --- Email-link sign-in ----------------------------------------------------------------------

void FirebaseAuthentication::signInWithEmailLink(const Call& call) {
  // Takes the setting from the configuration alone, without looking for one in the call.
  if (config.skipNativeAuth) {
    return Helper::rejectCall(call, Plugin::errorEmailLinkSignInSkipNativeAuth);
  }
  const std::string email = call->getString("email", "");
  auto emailLink = call->getString("emailLink");
  if (!emailLink) return Helper::rejectCall(call, Plugin::errorEmailLinkMissing);
  auto* client = clientFor(call);
  if (!client) return;
  // The client decides whether the link is a sign-in link before the sign-in is tried, so an
  // unsuitable one gets a message of its own instead of a client error.
  if (!client->isSignInWithEmailLink(*emailLink)) {
    return Helper::rejectCall(call, Plugin::errorEmailLinkInvalid);
  }
  client->signInWithEmailLink(email, *emailLink, signInResultAnswer(call, false));
}

void FirebaseAuthentication::linkWithEmailLink(const Call& call) {
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, Plugin::errorNoUserSignedIn);
  const std::string email = call->getString("email", "");
  auto emailLink = call->getString("emailLink");
  if (!emailLink) return Helper::rejectCall(call, Plugin::errorEmailLinkMissing);
  // The link is checked for its one-time code before a credential is built from it. This looks
  // only for the presence of the parameter; whether the code is still valid shows when the client
  // links.
  if (!Helper::queryParameters(*emailLink).contains("oobCode")) {
    return Helper::rejectCall(call, Plugin::errorEmailLinkOobCodeMissing);
  }
  auto credential = service::AuthClient::emailLinkCredential(email, *emailLink);
  auth()->link(*user, credential, signInResultAnswer(call, true));
}

// --- Provider routing --------------------------------------------------------------------------

void FirebaseAuthentication::signInWithApple(const Call& call) {
  // The handler exists only if "apple.com" was configured, so this check is also what makes the
  // dereference below valid. The other provider pairs follow the same pattern.
  if (!providerEnabled(call, appleAuthProviderHandler != nullptr, "Apple")) return;
  appleAuthProviderHandler->signIn(call);
}

void FirebaseAuthentication::linkWithApple(const Call& call) {
  if (!providerEnabled(call, appleAuthProviderHandler != nullptr, "Apple")) return;
  appleAuthProviderHandler->link(call);
}

void FirebaseAuthentication::signInWithGoogle(const Call& call) {
  if (!providerEnabled(call, googleAuthProviderHandler != nullptr, "Google")) return;
  googleAuthProviderHandler->signIn(call);
}

void FirebaseAuthentication::linkWithGoogle(const Call& call) {
  if (!providerEnabled(call, googleAuthProviderHandler != nullptr, "Google")) return;
  googleAuthProviderHandler->link(call);
}

void FirebaseAuthentication::signInWithFacebook(const Call& call) {
  if (!providerEnabled(call, facebookAuthProviderHandler != nullptr, "Facebook")) return;
  facebookAuthProviderHandler->signIn(call);
}

void FirebaseAuthentication::linkWithFacebook(const Call& call) {
  if (!providerEnabled(call, facebookAuthProviderHandler != nullptr, "Facebook")) return;
  facebookAuthProviderHandler->link(call);
}

void FirebaseAuthentication::signInWithGameCenter(const Call& call) {
  if (!providerEnabled(call, gameCenterAuthProviderHandler != nullptr, "Game Center")) return;
  // The call is recorded before the handler starts, so it is on file by the time the flow can
  // report. If recording it pushes an older call out, that one is answered first.
  answerDisplaced(gameCenterCalls.add(call, false));
  gameCenterAuthProviderHandler->signIn(call);
}

void FirebaseAuthentication::linkWithGameCenter(const Call& call) {
  if (!providerEnabled(call, gameCenterAuthProviderHandler != nullptr, "Game Center")) return;
  // Recorded as a link, so that a later displacement is reported through the link routine.
  answerDisplaced(gameCenterCalls.add(call, true));
  gameCenterAuthProviderHandler->link(call);
}

// An entry without a call means nothing was displaced. The mode is taken from the displaced entry,
// not from the newer call, since the two may differ.
void FirebaseAuthentication::answerDisplaced(const UnansweredCalls::Entry& displaced) {
  if (!displaced.call) return;
  const OptionalText message(UnansweredCalls::errorDisplaced);
  if (displaced.isLink) return handleFailedLink(displaced.call, message, std::nullopt);
  handleFailedSignIn(displaced.call, message, std::nullopt);
}

// Without an OAuth handler (no service configuration) the call is rejected rather than left
// unanswered.
void FirebaseAuthentication::signInWithOAuth(const Call& call, const std::string& providerId) {
  if (!oAuthProviderHandler) return Helper::rejectCall(call, clientMissing());
  oAuthProviderHandler->signIn(call, providerId);
}

void FirebaseAuthentication::linkWithOAuth(const Call& call, const std::string& providerId) {
  if (!oAuthProviderHandler) return Helper::rejectCall(call, clientMissing());
  oAuthProviderHandler->link(call, providerId);
}

// --- Phone number ------------------------------------------------------------------------------

std::optional<RuntimeError> FirebaseAuthentication::signInWithPhoneNumber(
    const SignInWithPhoneNumberOptions& options) {
  // A returned error means the flow was not started. An empty return says only that the handler
  // took the request over, not that the sign-in succeeded.
  if (!phoneAuthProviderHandler) return RuntimeError(Plugin::notEnabledMessage("Phone"));
  phoneAuthProviderHandler->signIn(options);
  return std::nullopt;
}

std::optional<RuntimeError> FirebaseAuthentication::linkWithPhoneNumber(
    const LinkWithPhoneNumberOptions& options) {
  // Same contract as signInWithPhoneNumber: the return value covers the start alone.
  if (!phoneAuthProviderHandler) return RuntimeError(Plugin::notEnabledMessage("Phone"));
  phoneAuthProviderHandler->link(options);
  return std::nullopt;
}

void FirebaseAuthentication::confirmVerificationCode(const ConfirmVerificationCodeOptions& options,
                                                     ResultCompletion completion) {
  // Here the missing handler is reported through the completion, so the caller has a single
  // channel for both outcomes.
  if (!phoneAuthProviderHandler) {
    return completion(
        Outcome<SignInResult>::failure(RuntimeError(Plugin::notEnabledMessage("Phone")).toError()));
  }
  phoneAuthProviderHandler->confirmVerificationCode(options, std::move(completion));
}

// --- Credential completion ---------------------------------------------------------------------

service::Completion<AuthDataResult> FirebaseAuthentication::credentialAnswer(const Call& call,
                                                                             ProviderValues values,
                                                                             bool isLink) {
  // The provider values are moved into the lambda because they must survive until the client
  // answers, long after the handler's own copy is gone.
  return [weak = weak_from_this(), call, values = std::move(values),
          isLink](Outcome<AuthDataResult> outcome) {
    auto self = weak.lock();
    if (!self) return;
    // A client failure is reported with its error and no text of its own; the mode picks the
    // routine.
    if (!outcome) {
      if (isLink) return self->handleFailedLink(call, std::nullopt, outcome.error());
      return self->handleFailedSignIn(call, std::nullopt, outcome.error());
    }
    // The credential the client returns, not the one handed in.
    const AuthDataResult& result = *outcome;
    // Tokens, nonce, display name and authorization code come from the provider flow, while user
    // and additional information come from the client.
    call->resolve(Helper::createSignInResult(result.credential, result.user, values.idToken,
                                             values.nonce, values.accessToken,
                                             values.serverAuthCode, result.additionalUserInfo,
                                             values.displayName, values.authorizationCode));
  };
}

// Second half of a provider sign-in, called by the handler once it has a credential. A null call
// is ignored, which lets handlers report late or repeated callbacks without a check of their own.
void FirebaseAuthentication::handleSuccessfulSignIn(const Call& call,
                                                    const service::AuthCredential& credential,
                                                    const ProviderValues& values) {
  if (!call) return;
  // With native sign-in skipped the client is not touched: the result carries the provider's
  // credential and values but no user and no additional information.
  if (call->getBool("skipNativeAuth", config.skipNativeAuth)) {
    call->resolve(Helper::createSignInResult(
        credential, std::nullopt, values.idToken, values.nonce, values.accessToken,
        values.serverAuthCode, std::nullopt, values.displayName, values.authorizationCode));
    return;
  }
  auto* client = auth();
  // The client may be missing although the provider flow succeeded, since handlers are made
  // without one; the call is then rejected instead of being left open.
  if (!client) return handleFailedSignIn(call, std::nullopt, clientMissing());
  client->signInWithCredential(credential, credentialAnswer(call, values, false));
}

// skipNativeAuth is not consulted, because linking needs a signed-in native user. The user is read
// now rather than when the flow began, so a sign-out during the provider flow ends in a rejection.
void FirebaseAuthentication::handleSuccessfulLink(const Call& call,
                                                  const service::AuthCredential& credential,
                                                  const ProviderValues& values) {
  if (!call) return;
  auto user = currentUser();
  if (!user) return handleFailedLink(call, std::string(Plugin::errorNoUserSignedIn), std::nullopt);
  auth()->link(*user, credential, credentialAnswer(call, values, true));
}

// Common end of failed provider flows and client operations that answer a call. Text and error may
// each be empty; the helper turns the pair into a rejection.
void FirebaseAuthentication::handleFailedSignIn(const Call& call, const OptionalText& message,
                                                const std::optional<Error>& error) {
  if (!call) return;
  Helper::rejectFailedSignIn(call, message, error);
}

// Kept as a separate entry so that callers can name their mode; links and sign-ins are rejected
// identically.
void FirebaseAuthentication::handleFailedLink(const Call& call, const OptionalText& message,
                                              const std::optional<Error>& error) {
  handleFailedSignIn(call, message, error);
}

// Returns a pass if the gate is free. Otherwise it answers the call and returns null, so the
// caller must stop without answering again. The flow counts as open for as long as the pass is
// held.
ProviderFlowGate::Pass FirebaseAuthentication::enterProviderFlow(const Call& call, bool isLink,
                                                                 const std::optional<Error>& busy) {
  auto pass = providerFlowGate.enter();
  if (pass) return pass;
  // A caller may supply its own error for the busy case; the standard text is used only when there
  // is none, so the rejection carries one or the other.
  const OptionalText message =
      busy ? std::nullopt : OptionalText(ProviderFlowGate::errorFlowInProgress);
  if (isLink) {
    handleFailedLink(call, message, busy);
  } else {
    handleFailedSignIn(call, message, busy);
  }
  return nullptr;
}

namespace {

// Hands the client's sign-in outcome on as a sign-in result or an error.
void completeWithResult(const FirebaseAuthentication::ResultCompletion& completion,
                        Outcome<AuthDataResult> outcome) {
  using Answer = Outcome<SignInResult>;
  // Failures pass through with the client's error unchanged; on success the parts of the result
  // are moved out, since the outcome is not used afterwards.
  if (!outcome) return completion(Answer::failure(std::move(outcome).error()));
  AuthDataResult result = std::move(*outcome);
  completion(Answer::success(SignInResult(std::move(result.user), std::move(result.credential),
                                          std::move(result.additionalUserInfo))));
}

}  // namespace

// Completion-based counterpart of handleSuccessfulSignIn for flows that return a SignInResult
// instead of answering a call.
void FirebaseAuthentication::signInWithCredential(const SignInOptions& options,
                                                  const service::AuthCredential& credential,
                                                  ResultCompletion completion) {
  // Whether to skip comes from the options, not from the configuration. The given credential is
  // returned as it is, with no user and no additional information.
  if (options.skipNativeAuth) {
    return completion(
        Outcome<SignInResult>::success(SignInResult(std::nullopt, credential, std::nullopt)));
  }
  auto* client = auth();
  if (!client) return completion(Outcome<SignInResult>::failure(clientMissing()));
  client->signInWithCredential(credential,
                               [completion = std::move(completion)](Outcome<AuthDataResult> o) {
                                 completeWithResult(completion, std::move(o));
                               });
}

void FirebaseAuthentication::linkWithCredential(const service::AuthCredential& credential,
                                                ResultCompletion completion) {
  // A missing client ends here too, reported as no user being signed in.
  auto user = currentUser();
  if (!user) {
    return completion(
        Outcome<SignInResult>::failure(RuntimeError(Plugin::errorNoUserSignedIn).toError()));
  }
  auth()->link(*user, credential, [completion = std::move(completion)](Outcome<AuthDataResult> o) {
    completeWithResult(completion, std::move(o));
  });
}

// --- Session settings --------------------------------------------------------------------------

std::optional<std::string> FirebaseAuthentication::getTenantId() const {
  // An empty result can mean that no tenant is set or that there is no client; this method does
  // not tell them apart.
  auto* client = auth();
  return client ? client->tenantId() : std::nullopt;
}

// Unlike the getter, this reports a missing client as a failure, so a setting that could not be
// applied does not pass unnoticed. The language setters below do the same.
Outcome<void> FirebaseAuthentication::setTenantId(const std::string& tenantId) {
  auto* client = auth();
  if (!client) return Outcome<void>::failure(clientMissing());
  client->setTenantId(tenantId);
  return Outcome<void>::success();
}

Outcome<void> FirebaseAuthentication::setLanguageCode(const std::string& languageCode) {
  auto* client = auth();
  if (!client) return Outcome<void>::failure(clientMissing());
  client->setLanguageCode(languageCode);
  return Outcome<void>::success();
}

Outcome<void> FirebaseAuthentication::useAppLanguage() {
  auto* client = auth();
  if (!client) return Outcome<void>::failure(clientMissing());
  client->useAppLanguage();
  return Outcome<void>::success();
}

Outcome<void> FirebaseAuthentication::useEmulator(const std::string& host, int port) {
  auto* client = auth();
  if (!client) return Outcome<void>::failure(clientMissing());
  // The client's own outcome is returned, because it can refuse the address; the setters above
  // have no such result.
  return client->useEmulator(host, port);
}

// Without a client nobody is signed in, so only the provider libraries are signed out.
Outcome<void> FirebaseAuthentication::signOut() {
  // The client goes first, and if it fails the method returns at once. The provider sessions are
  // then untouched, so the user is not left half signed out.
  if (auto* client = auth()) {
    if (auto signedOut = client->signOut(); !signedOut) return signedOut;
  }
  // Provider sessions are ended only for enabled handlers; a null slot has none to end.
  if (googleAuthProviderHandler) googleAuthProviderHandler->signOut();
  if (facebookAuthProviderHandler) facebookAuthProviderHandler->signOut();
  return Outcome<void>::success();
}

// Asks the system for tracking permission, which may show its prompt, and wraps the numeric status
// for the caller once the user has decided.
void FirebaseAuthentication::requestAppTrackingTransparencyPermission(
    std::function<void(CheckAppTrackingTransparencyPermissionResult)> completion) {
  platform::ATTrackingManager::requestTrackingAuthorization(
      [completion = std::move(completion)](int status) {
        completion(CheckAppTrackingTransparencyPermissionResult(status));
      });
}

// Reads the present status without prompting, in the same result type as the request.
CheckAppTrackingTransparencyPermissionResult
FirebaseAuthentication::checkAppTrackingTransparencyPermission() const {
  return CheckAppTrackingTransparencyPermissionResult(
      platform::ATTrackingManager::trackingAuthorizationStatus());
}

// --- Operations that answer their own call ---------------------------------------------------

void FirebaseAuthentication::sendSignInLinkToEmail(const std::string& email,
                                                   const service::ActionCodeSettings& settings,
                                                   service::Completion<void> completion) {
  // A missing client is reported through the completion before this method returns, so a caller
  // must be ready for it to run at once. The methods below that need a client share this rule.
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->sendSignInLink(email, settings, std::move(completion));
}

// Tells "not a sign-in link" from "cannot tell": the first is a success holding false, the second
// a failure for lack of a client.
Outcome<bool> FirebaseAuthentication::isSignInWithEmailLink(const std::string& link) const {
  auto* client = auth();
  if (!client) return Outcome<bool>::failure(clientMissing());
  return Outcome<bool>::success(client->isSignInWithEmailLink(link));
}

// Works on the user the caller passes in and does not read the current one, so the change stays
// with that user even if another signs in meanwhile.
void FirebaseAuthentication::updateEmail(const service::User& user, const std::string& newEmail,
                                         service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->updateEmail(user, newEmail, std::move(completion));
}

void FirebaseAuthentication::updatePassword(const service::User& user,
                                            const std::string& newPassword,
                                            service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->updatePassword(user, newPassword, std::move(completion));
}

void FirebaseAuthentication::updateProfile(const service::User& user,
                                           const service::ProfileChange& change,
                                           service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->updateProfile(user, change, std::move(completion));
}

void FirebaseAuthentication::verifyBeforeUpdateEmail(
    const std::string& newEmail, const std::optional<service::ActionCodeSettings>& settings,
    service::Completion<void> completion) {
  // This one reads the current user itself, so being signed out and having no client give the same
  // error.
  auto user = currentUser();
  if (!user) {
    return completion(Outcome<void>::failure(RuntimeError(Plugin::errorNoUserSignedIn).toError()));
  }
  auth()->verifyBeforeUpdateEmail(*user, newEmail, settings, std::move(completion));
}

void FirebaseAuthentication::sendEmailVerification(const SendEmailVerificationOptions& options,
                                                   service::Completion<void> completion) {
  // Also bound to the current user; the options supply only the action code settings.
  auto user = currentUser();
  if (!user) {
    return completion(Outcome<void>::failure(RuntimeError(Plugin::errorNoUserSignedIn).toError()));
  }
  auth()->sendEmailVerification(*user, options.actionCodeSettings, std::move(completion));
}

// Needs a client but no signed-in user, as someone who has lost a password cannot sign in first.
void FirebaseAuthentication::sendPasswordResetEmail(const SendPasswordResetEmailOptions& options,
                                                    service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->sendPasswordReset(options.email, options.actionCodeSettings, std::move(completion));
}

// The one-time code stands in for a signed-in user, so none is required.
void FirebaseAuthentication::confirmPasswordReset(const std::string& oobCode,
                                                  const std::string& newPassword,
                                                  service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->confirmPasswordReset(oobCode, newPassword, std::move(completion));
}

// As with a password reset, the code identifies the request and the client is the only
// requirement.
void FirebaseAuthentication::applyActionCode(const std::string& oobCode,
                                             service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->applyActionCode(oobCode, std::move(completion));
}

void FirebaseAuthentication::fetchSignInMethodsForEmail(
    const FetchSignInMethodsForEmailOptions& options,
    service::Completion<std::vector<std::string>> completion) {
  auto* client = auth();
  // The failure is typed to the list, so a missing client cannot be mistaken for an address with
  // no sign-in methods.
  if (!client) return completion(Outcome<std::vector<std::string>>::failure(clientMissing()));
  client->fetchSignInMethods(options.email, std::move(completion));
}

void FirebaseAuthentication::deleteUser(const service::User& user,
                                        service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->deleteUser(user, std::move(completion));
}

void FirebaseAuthentication::reload(const service::User& user,
                                    service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->reload(user, std::move(completion));
}

// Completes with a user rather than an empty success, so the caller can go on with the account as
// the client returns it after the provider is removed.
void FirebaseAuthentication::unlink(const service::User& user, const std::string& providerId,
                                    service::Completion<service::User> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<service::User>::failure(clientMissing()));
  client->unlink(user, providerId, std::move(completion));
}

// forceRefresh is handed on to the client together with the user signed in at this moment; with
// nobody signed in the completion gets a failure, not an empty token.
void FirebaseAuthentication::getIdTokenResult(
    bool forceRefresh, service::Completion<service::AuthTokenResult> completion) {
  auto user = currentUser();
  if (!user) {
    return completion(Outcome<service::AuthTokenResult>::failure(
        RuntimeError(Plugin::errorNoUserSignedIn).toError()));
  }
  auth()->getIdTokenResult(*user, forceRefresh, std::move(completion));
}

// Takes the token from the options and does not depend on a current user.
void FirebaseAuthentication::revokeAccessToken(const RevokeAccessTokenOptions& options,
                                               service::Completion<void> completion) {
  auto* client = auth();
  if (!client) return completion(Outcome<void>::failure(clientMissing()));
  client->revokeToken(options.token, std::move(completion));
}

}  // namespace plugin
