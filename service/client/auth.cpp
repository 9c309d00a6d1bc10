#include "service/client/auth.h"

#include <algorithm>

#include "platform/main_queue.h"
#include "service/client_log.h"
#include "service/email_link.h"
#include "service/errors.h"
#include "service/token/id_token.h"
#include "service/token/token_call.h"
#include "service/token/invalid_token_rule.h"

namespace service {
namespace {

using SystemClock = std::chrono::system_clock;

}  // namespace

// --- Construction ------------------------------------------------------------------------------

std::unique_ptr<Auth> Auth::create(const Options& options, ClientEnvironment environment,
                                   ClientSettings settings) {
  const auto apiKey = options.apiKey();
  if (!apiKey || apiKey->empty()) return nullptr;
  return std::unique_ptr<Auth>(new Auth(options, std::move(environment), std::move(settings)));
}

namespace {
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

Auth::Auth(const Options& options, ClientEnvironment environment, ClientSettings settings)
    : apiKey_(options.apiKey().value_or("")),
      appId_(options.googleAppId().value_or("")),
      clientId_(options.clientId()),
      callbackScheme_(callbackScheme(options, environment.urlSchemes)),
      environment_(std::move(environment)),
      settings_(std::move(settings)),
      userAgent_(userAgent(agentFactsOf(environment_))),
      store_(keychainFor(settings_, environment_), appId_) {
  const auto keychain = store_.keychain();
  if (settings_.emulator) {
    if (auto used = useEmulator(settings_.emulator->first, settings_.emulator->second); !used) {
      logClient("", "The emulator given at start is not used: " + used.error().message,
                platform::logging::Level::kWarning);
    }
  }
  // The stored user is back before any listener hears of the state.
  auto loaded = store_.load();
  if (!loaded) {
    logClient("", "No signed-in user was restored (" + loaded.error() + "); starting signed out.",
              platform::logging::Level::kWarning);
  }
  runtime_ = std::make_unique<ClientRuntime>(
      [this] { return frameSettings(); },
      Backend::Components{settings_.heartbeat, settings_.appCheck}, settings_.timeout,
      settings_.recaptcha);
  queue_ = &runtime_->queue();
  backend_ = &runtime_->backend();
  recaptcha_ = &runtime_->recaptcha();
  if (loaded && *loaded) {
    auto& user = **loaded;
    notifiedUid_ = user.profile.uid;
    notifiedToken_ = user.tokens.accessToken;
    std::lock_guard lock(stateMutex_);
    setCurrentLocked(std::move(user));
  }
  phone_ = std::make_unique<PhoneVerifier>(phoneHost(), settings_.phone, keychain, appId_);

  TokenAutoRefresh::Host renewalHost;
  renewalHost.currentUser = [this] { return currentUserTokens(); };
  renewalHost.forceRefresh = [this](Completion<void> done) {
    accessToken(true,
                [done = std::move(done)](Outcome<std::string> token) { done(token.withoutValue()); });
  };
  const auto workQueue = queue_->context().get_executor();
  auto timer = settings_.renewalTimer ? settings_.renewalTimer(workQueue)
                                      : std::make_shared<WorkQueueRenewalTimer>(workQueue);
  autoRefresh_ = TokenAutoRefresh::create(
      queue_->context().get_executor(), [this] { return now(); }, std::move(timer),
      std::move(renewalHost),
      settings_.notifications ? *settings_.notifications
                              : platform::ApplicationNotificationCenter::shared());
  startHostedPages();
}

Auth::~Auth() {
  stopHostedPages();
  // Nothing runs on the work queue from here on; then renewal (its timer lives on the queue's
  // context) goes before the runtime.
  runtime_->stop();
  phone_.reset();
  autoRefresh_.reset();
  runtime_.reset();
}

AuthClientFactory authClientFactory(ClientEnvironment environment, ClientSettings settings) {
  return [environment = std::move(environment),
          settings = std::move(settings)](const Options& options) -> std::unique_ptr<AuthClient> {
    return Auth::create(options, environment, settings);
  };
}

// --- Settings ----------------------------------------------------------------------------------

SystemClock::time_point Auth::now() const {
  return settings_.clock ? settings_.clock() : SystemClock::now();
}

FrameSettings Auth::frameSettings() const {
  FrameSettings frame;
  frame.apiKey = apiKey_;
  frame.appId = appId_;
  frame.bundleIdentifier = environment_.bundleIdentifier;
  if (!environment_.preferredLocalizations.empty()) {
    frame.acceptLanguage = environment_.preferredLocalizations.front();
  }
  frame.userAgent = userAgent_;
  frame.hosts = settings_.hosts;
  std::lock_guard lock(settingsMutex_);
  frame.languageCode = languageCode_;
  frame.emulatorHostAndPort = emulator_;
  return frame;
}

Tenant Auth::tenant() const {
  std::lock_guard lock(settingsMutex_);
  return Tenant{tenantId_};
}

std::optional<std::string> Auth::tenantId() const {
  std::lock_guard lock(settingsMutex_);
  return tenantId_;
}

void Auth::setTenantId(std::optional<std::string> tenantId) {
  std::lock_guard lock(settingsMutex_);
  tenantId_ = std::move(tenantId);
}

void Auth::setLanguageCode(std::string languageCode) {
  std::lock_guard lock(settingsMutex_);
  languageCode_ = std::move(languageCode);
}

void Auth::useAppLanguage() {
  std::lock_guard lock(settingsMutex_);
  if (environment_.preferredLanguages.empty()) {
    languageCode_.reset();
  } else {
    languageCode_ = environment_.preferredLanguages.front();
  }
}

std::optional<std::string> Auth::languageCode() const {
  std::lock_guard lock(settingsMutex_);
  return languageCode_;
}

Outcome<void> Auth::useEmulator(const std::string& host, int port) {
  auto hostAndPort = service::emulatorHostAndPort(host, port);
  if (!hostAndPort) return hostAndPort.withoutValue();
  std::lock_guard lock(settingsMutex_);
  emulator_ = std::move(*hostAndPort);
  appVerificationDisabled_ = true;
  return Outcome<void>::success();
}

std::optional<std::string> Auth::emulatorHostAndPort() const {
  std::lock_guard lock(settingsMutex_);
  return emulator_;
}

void Auth::setCustomAuthDomain(std::string domain) {
  std::lock_guard lock(settingsMutex_);
  customAuthDomain_ = std::move(domain);
}

std::optional<std::string> Auth::customAuthDomain() const {
  std::lock_guard lock(settingsMutex_);
  return customAuthDomain_;
}

// --- The current user and its listeners ---------------------------------------------------------

std::optional<User> Auth::currentUser() const {
  std::lock_guard lock(stateMutex_);
  if (!current_) return std::nullopt;
  return current_->profile;
}

AuthClient::ListenerHandle Auth::addStateDidChangeListener(Listener listener) {
  return addListener(stateListeners_, std::move(listener));
}

AuthClient::ListenerHandle Auth::addIdTokenDidChangeListener(Listener listener) {
  return addListener(tokenListeners_, std::move(listener));
}

AuthClient::ListenerHandle Auth::addListener(std::map<ListenerHandle, Listener>& listeners,
                                             Listener listener) {
  std::lock_guard lock(stateMutex_);
  const ListenerHandle handle = nextHandle_++;
  listeners[handle] = listener;
  std::optional<User> user;
  if (current_) user = current_->profile;
  post([listener = std::move(listener), user = std::move(user)] { listener(user); });
  return handle;
}

void Auth::post(std::function<void()> work) {
  platform::postToMain([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
    if (!alive.expired()) work();
  });
}

void Auth::notifyChangesLocked() {
  std::optional<std::string> uid;
  std::optional<std::string> token;
  std::optional<User> user;
  if (current_ && currentTokens_) {
    uid = current_->profile.uid;
    token = currentTokens_->state().accessToken();
    user = current_->profile;
  }
  const bool userChanged = uid != notifiedUid_;
  const bool tokenChanged = token != notifiedToken_;
  notifiedUid_ = uid;
  notifiedToken_ = token;
  // A new token gets its own renewal schedule when renewal is on. The schedule reads the current
  // user, so it is made after the locks are released; on the work queue, where the switch can be
  // read, nothing is queued while renewal is off.
  const bool renewalMayBeOn = !queue_->isCurrent() || (autoRefresh_ && autoRefresh_->isEnabled());
  if (tokenChanged && token && autoRefresh_ && renewalMayBeOn) {
    queue_->post([renewal = std::weak_ptr<TokenAutoRefresh>(autoRefresh_)] {
      if (const auto running = renewal.lock()) running->tokensChanged();
    });
  }
  std::vector<Listener> listeners;
  if (userChanged) {
    for (const auto& [handle, listener] : stateListeners_) listeners.push_back(listener);
  }
  if (tokenChanged) {
    for (const auto& [handle, listener] : tokenListeners_) listeners.push_back(listener);
  }
  if (listeners.empty()) return;
  post([listeners = std::move(listeners), user = std::move(user)] {
    for (const auto& listener : listeners) listener(user);
  });
}

Outcome<void> Auth::adopt(StoredUser user) {
  std::lock_guard persist(persistMutex_);
  if (auto saved = store_.save(user); !saved) return saved;
  std::lock_guard lock(stateMutex_);
  setCurrentLocked(std::move(user));
  notifyChangesLocked();
  return Outcome<void>::success();
}

void Auth::setCurrentLocked(std::optional<StoredUser> user) {
  if (!user) {
    current_.reset();
    currentTokens_.reset();
    return;
  }
  currentTokens_ = makeTokenService(user->profile.uid, user->tokens);
  current_ = std::move(user);
}

StoredUser Auth::recordLocked() const {
  StoredUser record = *current_;
  if (currentTokens_) record.tokens = currentTokens_->state().snapshot();
  return record;
}

std::optional<CurrentUserTokens> Auth::currentUserTokens() const {
  std::lock_guard lock(stateMutex_);
  if (!current_ || !currentTokens_) return std::nullopt;
  return CurrentUserTokens{current_->profile.uid, currentTokens_->state().accessToken(),
                           currentTokens_->state().accessTokenExpiry()};
}

std::shared_ptr<TokenService> Auth::makeTokenService(const std::string& uid, StoredTokens tokens) {
  TokenService::Hooks hooks;
  hooks.call = [this](const std::optional<std::string>& refreshToken, Completion<TokenReply> done) {
    backend_->send(
        secureTokenRequest(refreshToken), {}, [done = std::move(done)](Outcome<Json> reply) {
          if (!reply) {
            return done(Outcome<TokenReply>::failure(std::move(reply).error()));
          }
          done(decodeTokenReply(*reply));
        });
  };
  hooks.clock = [this] { return now(); };
  hooks.tokensChanged = [this](TokenService& service) { return tokensChanged(service); };
  hooks.signOutIfCurrent = [this](const std::string& signedOut) { signOutIfCurrent(signedOut); };
  return TokenService::create(uid, std::move(tokens), queue_->context().get_executor(),
                              std::move(hooks));
}

Outcome<void> Auth::tokensChanged(TokenService& service) {
  std::lock_guard persist(persistMutex_);
  StoredUser record;
  {
    std::lock_guard lock(stateMutex_);
    // A user that is no longer current keeps its new tokens to itself.
    if (currentTokens_.get() != &service) return Outcome<void>::success();
    record = recordLocked();
  }
  auto saved = store_.save(record);
  std::lock_guard lock(stateMutex_);
  if (currentTokens_.get() == &service) {
    // The new tokens are used (and reported) even when they could not be stored.
    current_->tokens = record.tokens;
    notifyChangesLocked();
  }
  return saved;
}

Outcome<void> Auth::signOut() {
  std::lock_guard persist(persistMutex_);
  {
    std::lock_guard lock(stateMutex_);
    if (!current_) return Outcome<void>::success();
  }
  if (auto cleared = store_.clear(); !cleared) return cleared;
  std::lock_guard lock(stateMutex_);
  setCurrentLocked(std::nullopt);
  notifyChangesLocked();
  return Outcome<void>::success();
}

void Auth::applyInvalidTokenRule(const std::string& uid, const Error& error) {
  service::applyInvalidTokenRule(
      error, uid, [this](const std::string& affected) { signOutIfCurrent(affected); });
}

void Auth::signOutIfCurrent(const std::string& uid) {
  std::lock_guard persist(persistMutex_);
  {
    std::lock_guard lock(stateMutex_);
    if (!current_ || current_->profile.uid != uid) return;
  }
  if (!store_.clear()) {
    logClient("", "The signed-out user could not be removed from the keychain.",
              platform::logging::Level::kError);
  }
  std::lock_guard lock(stateMutex_);
  setCurrentLocked(std::nullopt);
  notifyChangesLocked();
}

// --- Sending -----------------------------------------------------------------------------------

void Auth::sendSignIn(ServiceRequest request, Completion<Json> done) {
  const ReplyChecks checks = signInChecks(request);
  backend_->send(std::move(request), checks, std::move(done));
}

void Auth::sendProtected(std::function<ServiceRequest(const RecaptchaFields&)> build,
                         std::string action, Tenant tenant, Completion<Json> done) {
  const auto sendWithFields = [this, build, action, tenant](Completion<Json> finish) {
    recaptcha_->fieldsFor(tenant, action,
                          [this, build, finish = std::move(finish)](Outcome<RecaptchaFields> f) {
                            if (!f) return finish(Outcome<Json>::failure(f.error()));
                            sendSignIn(build(*f), finish);
                          });
  };
  if (recaptcha_->emailPasswordState(tenant) != Enforcement::kOff) {
    sendWithFields(std::move(done));
    return;
  }
  sendSignIn(build({}), [sendWithFields, done = std::move(done)](Outcome<Json> outcome) mutable {
    if (!outcome && isMissingRecaptchaToken(outcome.error())) {
      sendWithFields(std::move(done));  // once more, with the fields
      return;
    }
    done(std::move(outcome));
  });
}

// --- Tokens ------------------------------------------------------------------------------------

void Auth::accessToken(bool forceRefresh, AccessTokenCompletion done) {
  std::shared_ptr<TokenService> service;
  {
    std::lock_guard lock(stateMutex_);
    service = currentTokens_;
  }
  if (!service) return done(Outcome<std::string>::failure(authError(AuthErrorCode::kNullUser)));
  service->fetchAccessToken(forceRefresh, [done = std::move(done)](Outcome<FetchedToken> fetched) {
    if (!fetched) {
      return done(Outcome<std::string>::failure(std::move(fetched).error()));
    }
    done(Outcome<std::string>::success(std::move(fetched->token)));
  });
}

void Auth::getIdToken(bool forceRefresh, Completion<std::string> completion) {
  queue_->post([this, forceRefresh, completion = std::move(completion)]() mutable {
    accessToken(forceRefresh, [this, completion = std::move(completion)](
                                  Outcome<std::string> token) { deliver(completion, token); });
  });
}

void Auth::getToken(bool forceRefresh, AuthTokenProvider::TokenCompletion done) {
  queue_->post([this, forceRefresh, done = std::move(done)]() mutable {
    autoRefresh_->enable();
    if (!currentUserTokens()) {
      return post([done = std::move(done)] {
        done(Outcome<std::optional<std::string>>::success(std::nullopt));
      });
    }
    accessToken(forceRefresh, [this, done = std::move(done)](Outcome<std::string> token) {
      using Token = Outcome<std::optional<std::string>>;
      post([done, token = std::move(token)]() mutable {
        done(token ? Token::success(std::move(*token)) : Token::failure(std::move(token).error()));
      });
    });
  });
}

void Auth::getIdTokenResult(const User& user, bool forceRefresh,
                            Completion<AuthTokenResult> completion) {
  std::shared_ptr<TokenService> service;
  {
    std::lock_guard lock(stateMutex_);
    if (!current_ || current_->profile.uid != user.uid) {
      return deliver(completion,
                     Outcome<AuthTokenResult>::failure(authError(AuthErrorCode::kNullUser)));
    }
    service = currentTokens_;
  }
  // A valid token needs no trip through the work queue.
  if (!forceRefresh) {
    if (const auto token = service->validAccessToken()) {
      return deliver(completion, service->tokenResultOf(*token));
    }
  }
  service->fetchTokenResult(
      forceRefresh, [this, completion = std::move(completion)](Outcome<AuthTokenResult> result) {
        deliver(completion, result);
      });
}

// --- Email links and account operations ---------------------------------------------------------

bool Auth::isSignInWithEmailLink(const std::string& link) const {
  return service::isSignInWithEmailLink(link);
}

}  // namespace service
