/*
 * Builds the client out of its parts, joins them with callbacks and takes them down again. The
 * session keeps the user, the runtime owns the work queue and the backend, and the sign-in and
 * account flows share one context that refers to both. Sign-in and account calls are handed
 * straight to those flows, while token calls go to the flow context or to the user's token
 * service. A token change travels back from a token service through the session to the renewal
 * schedule. The callbacks hold a plain pointer to the client, so the order in which parts are made
 * and destroyed matters throughout.
 */
#include "service/client/auth.h"

#include "platform/main_queue.h"
#include "service/client_log.h"
#include "service/email_link.h"
#include "service/errors.h"
#include "service/token/token_call.h"

namespace service {
namespace {

using SystemClock = std::chrono::system_clock;

// A keychain given in the settings wins over one made for the data directory. The constructor
// calls this once and shares the result, so the stored user and the phone verifier work on the
// same keychain object.
std::shared_ptr<platform::Keychain> keychainFor(const ClientSettings& settings,
                                                const ClientEnvironment& environment) {
  if (settings.keychain) return settings.keychain;
  return std::make_shared<platform::Keychain>(environment.dataDirectory);
}

AgentFacts agentFactsOf(const ClientEnvironment& environment) {
  AgentFacts facts;
  facts.bundleIdentifier = environment.bundleIdentifier;
  facts.processName = environment.processName;
  facts.shortVersion = environment.shortVersion;
  facts.buildVersion = environment.buildVersion;
  facts.deviceModel = environment.deviceModel;
  facts.systemVersion = environment.systemVersion;
  facts.hardwareTag = environment.hardwareTag;
  return facts;
}

}  // namespace

// --- Construction ------------------------------------------------------------------------------

std::unique_ptr<Auth> Auth::create(const Options& options, ClientEnvironment environment,
                                   ClientSettings settings) {
  const auto apiKey = options.apiKey();
  // A missing key and an empty one both end here with a null client, before any part is built.
  // Callers must check the pointer; the constructor's own fallback to an empty key is not reached
  // by this path.
  if (!apiKey || apiKey->empty()) return nullptr;
  return std::unique_ptr<Auth>(new Auth(options, std::move(environment), std::move(settings)));
}

// Members are initialised in the order the class declares them, not in the order written here. The
// callback scheme must come before environment_, because it reads the parameter that is then moved
// from; the user agent and the session settings must come after it, because they read the member.
Auth::Auth(const Options& options, ClientEnvironment environment, ClientSettings settings)
    : apiKey_(options.apiKey().value_or("")),
      appId_(options.googleAppId().value_or("")),
      clientId_(options.clientId()),
      callbackScheme_(callbackScheme(options, environment.urlSchemes)),
      environment_(std::move(environment)),
      settings_(std::move(settings)),
      userAgent_(userAgent(agentFactsOf(environment_))),
      sessionSettings_(environment_.preferredLanguages) {
  // A refused emulator does not stop construction: the reason is logged and the client goes on
  // without it. A later call of useEmulator returns the same kind of failure to its caller
  // instead.
  if (settings_.emulator) {
    auto used = sessionSettings_.useEmulator(settings_.emulator->first, settings_.emulator->second);
    if (!used) {
      logClient("", "The emulator given at start is not used: " + used.error().message,
                platform::logging::Level::kWarning);
    }
  }
  const auto keychain = keychainFor(settings_, environment_);
  Session::Hooks hooks;
  // The session is made before the runtime, so this hook must not run until runtime_ is set:
  // makeTokenService takes the work queue's executor from it.
  hooks.makeTokenService = [this](const std::string& uid, StoredTokens tokens) {
    return makeTokenService(uid, std::move(tokens));
  };
  hooks.postToMain = [this](std::function<void()> work) { post(std::move(work)); };
  hooks.tokenChanged = [this] { scheduleRenewal(); };
  session_ = std::make_unique<Session>(UserStore(keychain, appId_), std::move(hooks));
  // The stored user is back before any listener hears of the state.
  auto loaded = session_->load();
  if (!loaded) {
    logClient("", "No signed-in user was restored (" + loaded.error() + "); starting signed out.",
              platform::logging::Level::kWarning);
  }
  // The frame settings are passed as a function, not as a value, so a call made after a change of
  // tenant, language or emulator sees the new state.
  runtime_ =
      std::make_unique<ClientRuntime>([this] { return frameSettings(); },
                                      Backend::Components{settings_.heartbeat, settings_.appCheck},
                                      settings_.timeout, settings_.recaptcha);
  flows_ = std::make_unique<FlowContext>(
      *runtime_, *session_, sessionSettings_, [this] { return now(); },
      [this](std::function<void()> work) { post(std::move(work)); });
  signIns_ = std::make_unique<SignInFlows>(*flows_);
  accounts_ = std::make_unique<AccountFlows>(*flows_);
  // Loading and restoring are separate steps because a restored user needs a token service, and
  // that needs the runtime made in between. Both tests are needed: a failed load has no value to
  // read, and a successful load may hold an empty optional when no user was stored.
  if (loaded && *loaded) session_->restore(std::move(**loaded));
  phone_ = std::make_unique<PhoneVerifier>(phoneHost(), settings_.phone, keychain, appId_);

  TokenAutoRefresh::Host renewalHost;
  renewalHost.currentUser = [this] { return session_->currentUserTokens(); };
  // Renewal only needs to know whether the refresh worked, so the token is dropped from the
  // outcome and just success or the error is passed on.
  renewalHost.forceRefresh = [this](Completion<void> done) {
    flows_->accessToken(
        true, [done = std::move(done)](Outcome<std::string> token) { done(token.withoutValue()); });
  };
  // The timer and the renewal get the same executor, so the timer's work and the token changes
  // posted by scheduleRenewal meet on the work queue. A timer factory in the settings receives
  // that executor too.
  const auto workQueue = runtime_->queue().context().get_executor();
  auto timer = settings_.renewalTimer ? settings_.renewalTimer(workQueue)
                                      : std::make_shared<WorkQueueRenewalTimer>(workQueue);
  // Until this assignment scheduleRenewal returns at once, so token changes during the restore
  // above queue nothing.
  autoRefresh_ = TokenAutoRefresh::create(
      workQueue, [this] { return now(); }, std::move(timer), std::move(renewalHost),
      settings_.notifications ? *settings_.notifications
                              : platform::ApplicationNotificationCenter::shared());
  startHostedPages();
}

Auth::~Auth() {
  stopHostedPages();
  // Nothing runs on the work queue from here on; then renewal (its timer lives on the queue's
  // context) goes before the runtime, and the parts that borrow from the runtime before it.
  runtime_->stop();
  phone_.reset();
  autoRefresh_.reset();
  // Both flow objects hold a reference to the context in flows_, so they go before it, and the
  // context goes before the runtime it refers to.
  accounts_.reset();
  signIns_.reset();
  flows_.reset();
  runtime_.reset();
}

// The returned function can be called more than once: it keeps its own environment and settings
// and passes copies to each client. What the settings hold by shared pointer, such as a keychain,
// is then common to all clients it makes. A null client from create is passed through.
AuthClientFactory authClientFactory(ClientEnvironment environment, ClientSettings settings) {
  return [environment = std::move(environment),
          settings = std::move(settings)](const Options& options) -> std::unique_ptr<AuthClient> {
    return Auth::create(options, environment, settings);
  };
}

// The flows, the token services and the renewal all read time through here, so a clock in the
// settings moves them together.
SystemClock::time_point Auth::now() const {
  return settings_.clock ? settings_.clock() : SystemClock::now();
}

FrameSettings Auth::frameSettings() const {
  FrameSettings frame;
  frame.apiKey = apiKey_;
  frame.appId = appId_;
  frame.bundleIdentifier = environment_.bundleIdentifier;
  // Only the first localization is used: a list of "de" and "en" gives "de". With an empty list
  // the field keeps its default, since front() on an empty container is undefined.
  if (!environment_.preferredLocalizations.empty()) {
    frame.acceptLanguage = environment_.preferredLocalizations.front();
  }
  frame.userAgent = userAgent_;
  frame.hosts = settings_.hosts;
  // The session settings are applied last, to a frame that already holds the fixed values.
  sessionSettings_.addTo(frame);
  return frame;
}

// Work still waiting when the client goes away is dropped, so a completion inside it is then never
// called. The weak pointer is tested when the work runs, not when it is posted. The test does not
// keep the client alive, so the client must not be destroyed on another thread while the work
// runs.
void Auth::post(std::function<void()> work) {
  platform::postToMain([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
    if (!alive.expired()) work();
  });
}

// --- Session settings --------------------------------------------------------------------------

std::optional<std::string> Auth::tenantId() const { return sessionSettings_.tenantId(); }

void Auth::setTenantId(std::optional<std::string> tenantId) {
  sessionSettings_.setTenantId(std::move(tenantId));
}

void Auth::setLanguageCode(std::string languageCode) {
  sessionSettings_.setLanguageCode(std::move(languageCode));
}

void Auth::useAppLanguage() { sessionSettings_.useAppLanguage(); }

std::optional<std::string> Auth::languageCode() const { return sessionSettings_.languageCode(); }

Outcome<void> Auth::useEmulator(const std::string& host, int port) {
  return sessionSettings_.useEmulator(host, port);
}

std::optional<std::string> Auth::emulatorHostAndPort() const {
  return sessionSettings_.emulatorHostAndPort();
}

void Auth::setCustomAuthDomain(std::string domain) {
  sessionSettings_.setCustomAuthDomain(std::move(domain));
}

std::optional<std::string> Auth::customAuthDomain() const {
  return sessionSettings_.customAuthDomain();
}

// --- The session -------------------------------------------------------------------------------

std::optional<User> Auth::currentUser() const { return session_->currentUser(); }

AuthClient::ListenerHandle Auth::addStateDidChangeListener(Listener listener) {
  return session_->addStateListener(std::move(listener));
}

AuthClient::ListenerHandle Auth::addIdTokenDidChangeListener(Listener listener) {
  return session_->addTokenListener(std::move(listener));
}

Outcome<void> Auth::signOut() { return session_->signOut(); }

// Makes the token service of one user and ties it to this client: requests go out through the
// backend, and changed tokens or a lost session are reported to the session. The runtime must
// exist already, as its executor is read at once and not when the first request is made.
std::shared_ptr<TokenService> Auth::makeTokenService(const std::string& uid, StoredTokens tokens) {
  TokenService::Hooks hooks;
  hooks.call = [this](const std::optional<std::string>& refreshToken, Completion<TokenReply> done) {
    runtime_->backend().send(
        secureTokenRequest(refreshToken), {}, [done = std::move(done)](Outcome<Json> reply) {
          // A failed send is passed on with its error unchanged; only a reply that arrived is
          // decoded, and decoding may still give a failure of its own.
          if (!reply) return done(Outcome<TokenReply>::failure(std::move(reply).error()));
          done(decodeTokenReply(*reply));
        });
  };
  hooks.clock = [this] { return now(); };
  hooks.tokensChanged = [this](TokenService& service) { return session_->tokensChanged(service); };
  hooks.signOutIfCurrent = [this](const std::string& gone) { session_->signOutIfCurrent(gone); };
  return TokenService::create(uid, std::move(tokens), runtime_->queue().context().get_executor(),
                              std::move(hooks));
}

void Auth::scheduleRenewal() {
  // The schedule reads the current user, so it is made after the session's locks are released; on
  // the work queue, where the switch can be read, nothing is queued while renewal is off.
  if (!runtime_ || !autoRefresh_) return;
  WorkQueue& queue = runtime_->queue();
  if (queue.isCurrent() && !autoRefresh_->isEnabled()) return;
  // The weak pointer keeps a queued task from prolonging the renewal's life; if the renewal has
  // been reset by the time the task runs, the task does nothing.
  queue.post([renewal = std::weak_ptr<TokenAutoRefresh>(autoRefresh_)] {
    if (const auto running = renewal.lock()) running->tokensChanged();
  });
}

// --- Sign-in and link --------------------------------------------------------------------------

void Auth::createUser(const std::string& email, const std::string& password,
                      Completion<AuthDataResult> completion) {
  signIns_->createUser(email, password, std::move(completion));
}

void Auth::signIn(const std::string& email, const std::string& password,
                  Completion<AuthDataResult> completion) {
  signIns_->signIn(email, password, std::move(completion));
}

void Auth::signInWithCustomToken(const std::string& token, Completion<AuthDataResult> completion) {
  signIns_->signInWithCustomToken(token, std::move(completion));
}

void Auth::signInAnonymously(Completion<AuthDataResult> completion) {
  signIns_->signInAnonymously(std::move(completion));
}

void Auth::signInWithEmailLink(const std::string& email, const std::string& link,
                               Completion<AuthDataResult> completion) {
  // An email link is turned into a credential first, so it takes the same path as
  // signInWithCredential.
  signIns_->signInWithCredential(emailLinkCredential(email, link), std::move(completion));
}

void Auth::signInWithCredential(const AuthCredential& credential,
                                Completion<AuthDataResult> completion) {
  signIns_->signInWithCredential(credential, std::move(completion));
}

void Auth::link(const User& user, const AuthCredential& credential,
                Completion<AuthDataResult> completion) {
  signIns_->link(user, credential, std::move(completion));
}

// --- Email links and account operations ---------------------------------------------------------

bool Auth::isSignInWithEmailLink(const std::string& link) const {
  // The namespace must be written out: the bare name would find this method and call it without
  // end.
  return service::isSignInWithEmailLink(link);
}

void Auth::sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                          Completion<void> completion) {
  accounts_->sendSignInLink(email, settings, std::move(completion));
}

void Auth::sendPasswordReset(const std::string& email,
                             const std::optional<ActionCodeSettings>& settings,
                             Completion<void> completion) {
  accounts_->sendPasswordReset(email, settings, std::move(completion));
}

void Auth::confirmPasswordReset(const std::string& code, const std::string& newPassword,
                                Completion<void> completion) {
  accounts_->confirmPasswordReset(code, newPassword, std::move(completion));
}

void Auth::applyActionCode(const std::string& code, Completion<void> completion) {
  accounts_->applyActionCode(code, std::move(completion));
}

void Auth::fetchSignInMethods(const std::string& email,
                              Completion<std::vector<std::string>> completion) {
  accounts_->fetchSignInMethods(email, std::move(completion));
}

void Auth::revokeToken(const std::string& authorizationCode, Completion<void> completion) {
  accounts_->revokeToken(authorizationCode, std::move(completion));
}

void Auth::updateEmail(const User& user, const std::string& email, Completion<void> completion) {
  accounts_->updateEmail(user, email, std::move(completion));
}

void Auth::updatePassword(const User& user, const std::string& password,
                          Completion<void> completion) {
  accounts_->updatePassword(user, password, std::move(completion));
}

void Auth::updateProfile(const User& user, const ProfileChange& change,
                         Completion<void> completion) {
  accounts_->updateProfile(user, change, std::move(completion));
}

void Auth::sendEmailVerification(const User&, const std::optional<ActionCodeSettings>& settings,
                                 Completion<void> completion) {
  // The user argument is not passed on, because this flow takes none, unlike updateEmail or
  // reload. The same holds for verifyBeforeUpdateEmail.
  accounts_->sendEmailVerification(settings, std::move(completion));
}

void Auth::verifyBeforeUpdateEmail(const User&, const std::string& email,
                                   const std::optional<ActionCodeSettings>& settings,
                                   Completion<void> completion) {
  accounts_->verifyBeforeUpdateEmail(email, settings, std::move(completion));
}

void Auth::deleteUser(const User& user, Completion<void> completion) {
  accounts_->deleteUser(user, std::move(completion));
}

void Auth::reload(const User& user, Completion<void> completion) {
  accounts_->reload(user, std::move(completion));
}

void Auth::unlink(const User& user, const std::string& providerId, Completion<User> completion) {
  accounts_->unlink(user, providerId, std::move(completion));
}

// --- Tokens ------------------------------------------------------------------------------------

void Auth::getIdToken(bool forceRefresh, Completion<std::string> completion) {
  // The lambda is mutable so that the completion can be moved out of it; in a const lambda
  // std::move would make a copy.
  runtime_->queue().post([this, forceRefresh, completion = std::move(completion)]() mutable {
    flows_->accessToken(forceRefresh,
                        [this, completion = std::move(completion)](Outcome<std::string> token) {
                          deliver(completion, token);
                        });
  });
}

// Differs from getIdToken in two ways: it switches automatic renewal on, and being signed out
// counts as success without a token, not as an error.
void Auth::getToken(bool forceRefresh, AuthTokenProvider::TokenCompletion done) {
  runtime_->queue().post([this, forceRefresh, done = std::move(done)]() mutable {
    // Done on the work queue, where scheduleRenewal also reads the switch, and before the user is
    // checked, so a request made while signed out turns renewal on as well.
    autoRefresh_->enable();
    using Token = Outcome<std::optional<std::string>>;
    if (!session_->currentUserTokens()) {
      return post([done = std::move(done)] { done(Token::success(std::nullopt)); });
    }
    flows_->accessToken(forceRefresh, [this, done = std::move(done)](Outcome<std::string> token) {
      post([done, token = std::move(token)]() mutable {
        // Wraps the plain string into the optional one: a token "abc" becomes a success holding
        // "abc", and an error stays an error. The empty success comes only from the signed-out
        // branch above.
        done(token ? Token::success(std::move(*token)) : Token::failure(std::move(token).error()));
      });
    });
  });
}

void Auth::getIdTokenResult(const User& user, bool forceRefresh,
                            Completion<AuthTokenResult> completion) {
  // The lookup goes by the uid of the user passed in, not by asking for the current user. Without
  // a token service for that uid the call ends with kNullUser and no request is made.
  const auto service = session_->tokenServiceOf(user.uid);
  if (!service) {
    return deliver(completion,
                   Outcome<AuthTokenResult>::failure(authError(AuthErrorCode::kNullUser)));
  }
  // A valid token needs no trip through the work queue.
  if (!forceRefresh) {
    // A token that is still valid is answered from here, with no fetch afterwards. If there is
    // none, control falls through to the fetch below with forceRefresh still false; a forced
    // refresh skips this check altogether.
    if (const auto token = service->validAccessToken()) {
      return deliver(completion, service->tokenResultOf(*token));
    }
  }
  service->fetchTokenResult(
      forceRefresh, [this, completion = std::move(completion)](Outcome<AuthTokenResult> result) {
        deliver(completion, result);
      });
}

}  // namespace service
