// `service::Auth`, the authentication client: it keeps the current user and its session tokens
// (restored from the keychain at construction, stored on every change), calls the service for
// sign-up, sign-in and linking, tells its two listeners about user and token changes, and holds
// the session settings (tenant, language, emulator, custom auth domain). Requests and their
// outcomes run on the client's work queue; completions and listener calls arrive on the main
// queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/in_app_browser/in_app_browser.h"
#include "platform/keychain/keychain.h"
#include "platform/lifecycle/application_notifications.h"
#include "service/client/auth_client.h"
#include "service/backend.h"
#include "service/callback_scheme.h"
#include "service/calls.h"
#include "service/client_environment.h"
#include "service/client/client_runtime.h"
#include "service/components.h"
#include "service/hosted_flow/hosted_page_presenter.h"
#include "service/options.h"
#include "service/phone/phone_verifier.h"
#include "service/recaptcha.h"
#include "service/request_frame.h"
#include "service/token/renewal_timer.h"
#include "service/token/token_auto_refresh.h"
#include "service/token/token_provider.h"
#include "service/token/token_service.h"
#include "service/client/user_store.h"

namespace service {

// Injection points; the defaults are what the app runs with.
struct ClientSettings {
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::function<std::chrono::system_clock::time_point()> clock;  // system clock when empty
  ServiceHosts hosts;
  std::shared_ptr<HeartbeatSource> heartbeat;
  std::shared_ptr<AppCheckSource> appCheck;
  std::shared_ptr<RecaptchaLibrary> recaptcha;
  std::shared_ptr<platform::Keychain> keychain;  // one in the data folder when empty
  // Background renewal of ID tokens: the timer made for the work queue (an asio timer when empty)
  // and the application's life-cycle notifications (the application's when empty).
  std::function<std::shared_ptr<RenewalTimer>(platform::asio::any_io_executor workQueue)>
      renewalTimer;
  platform::ApplicationNotificationCenter* notifications = nullptr;
  // The emulator ("host", port) to speak to from the start, before the stored user is restored,
  // so that no request of a restored session reaches the service itself.
  std::optional<std::pair<std::string, int>> emulator;
  PhoneSettings phone;
  // The browser that shows the hosted pages, one per presentation (Chromium when empty).
  platform::InAppBrowserFactory inAppBrowser;
};

class Auth final : public AuthClient, public AuthTokenProvider {
 public:
  // The client of the app with `options`; null when the options hold no API key.
  static std::unique_ptr<Auth> create(const Options& options, ClientEnvironment environment,
                                      ClientSettings settings = {});
  ~Auth() override;

  std::optional<User> currentUser() const override;
  ListenerHandle addStateDidChangeListener(Listener listener) override;
  ListenerHandle addIdTokenDidChangeListener(Listener listener) override;

  std::optional<std::string> tenantId() const override;
  void setTenantId(std::optional<std::string> tenantId) override;
  void setLanguageCode(std::string languageCode) override;
  void useAppLanguage() override;
  Outcome<void> useEmulator(const std::string& host, int port) override;
  void setCustomAuthDomain(std::string domain) override;
  Outcome<void> signOut() override;

  void createUser(const std::string& email, const std::string& password,
                  Completion<AuthDataResult> completion) override;
  void signIn(const std::string& email, const std::string& password,
              Completion<AuthDataResult> completion) override;
  void signInWithCustomToken(const std::string& token,
                             Completion<AuthDataResult> completion) override;
  void signInAnonymously(Completion<AuthDataResult> completion) override;
  void signInWithEmailLink(const std::string& email, const std::string& link,
                           Completion<AuthDataResult> completion) override;
  void signInWithCredential(const AuthCredential& credential,
                            Completion<AuthDataResult> completion) override;
  void link(const User& user, const AuthCredential& credential,
            Completion<AuthDataResult> completion) override;

  bool isSignInWithEmailLink(const std::string& link) const override;
  void sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                      Completion<void> completion) override;

  void sendPasswordReset(const std::string& email,
                         const std::optional<ActionCodeSettings>& settings,
                         Completion<void> completion) override;
  void confirmPasswordReset(const std::string& code, const std::string& newPassword,
                            Completion<void> completion) override;
  void applyActionCode(const std::string& code, Completion<void> completion) override;
  void fetchSignInMethods(const std::string& email,
                          Completion<std::vector<std::string>> completion) override;
  void revokeToken(const std::string& authorizationCode, Completion<void> completion) override;

  void updateEmail(const User& user, const std::string& email, Completion<void> completion) override;
  void updatePassword(const User& user, const std::string& password,
                      Completion<void> completion) override;
  void updateProfile(const User& user, const ProfileChange& change,
                     Completion<void> completion) override;
  void sendEmailVerification(const User& user, const std::optional<ActionCodeSettings>& settings,
                             Completion<void> completion) override;
  void verifyBeforeUpdateEmail(const User& user, const std::string& email,
                               const std::optional<ActionCodeSettings>& settings,
                               Completion<void> completion) override;
  void deleteUser(const User& user, Completion<void> completion) override;
  void reload(const User& user, Completion<void> completion) override;
  void unlink(const User& user, const std::string& providerId,
              Completion<User> completion) override;

  void getIdTokenResult(const User& user, bool forceRefresh,
                        Completion<AuthTokenResult> completion) override;

  void verifyPhoneNumber(const std::string& phoneNumber,
                         Completion<std::string> completion) override;
  // The client's notification handling: whether `userInfo` was meant for it (a silent push of
  // phone verification, or the forwarding check's fake notification).
  bool canHandleNotification(const Json& userInfo);
  // Test mode of phone verification: no proof of the app. Setting the emulator switches it on.
  void setAppVerificationDisabledForTesting(bool disabled);
  bool appVerificationDisabledForTesting() const;
  Outcome<std::shared_ptr<OAuthProvider>> oAuthProvider(const std::string& providerId) override;
  void getCredentialWithProvider(const std::shared_ptr<OAuthProvider>& provider,
                                 Completion<AuthCredential> completion) override;
  // Offered every URL opened into the app (the client sees them through the application's URL-open
  // interception); true when it was the running hosted page's callback.
  bool canHandleURL(const std::string& url);
  // Shows the client's hosted pages, one at a time.
  const std::shared_ptr<HostedPagePresenter>& hostedPagePresenter() const { return presenter_; }

  // The current ID token, refreshed first when it is due (or always with `forceRefresh`).
  void getIdToken(bool forceRefresh, Completion<std::string> completion);

  // The token provider: the current ID token (nothing without a user); the first call switches
  // background renewal on.
  void getToken(bool forceRefresh, AuthTokenProvider::TokenCompletion done) override;

  // The settings as the next request will see them.
  std::optional<std::string> languageCode() const;
  std::optional<std::string> emulatorHostAndPort() const;
  std::optional<std::string> customAuthDomain() const;
  const UserStore& userStore() const { return store_; }
  // For tests: the receipts that wait for their push, oldest first.
  std::vector<std::string> pendingReceipts();

 private:
  Auth(const Options& options, ClientEnvironment environment, ClientSettings settings);

  // What a sign-in reply becomes besides the session.
  struct SignInFacts {
    AdditionalUserInfo info;
    std::optional<AuthCredential> credential;
    bool anonymous = false;
  };
  using AccessTokenCompletion = std::function<void(Outcome<std::string>)>;

  std::chrono::system_clock::time_point now() const;
  FrameSettings frameSettings() const;
  Tenant tenant() const;
  // What phone verification borrows of the client.
  PhoneVerifier::Host phoneHost();

  // --- Work-queue side -------------------------------------------------------------------------
  void sendProtected(std::function<ServiceRequest(const RecaptchaFields&)> build,
                     std::string action, Tenant tenant, Completion<Json> done);
  void sendSignIn(ServiceRequest request, Completion<Json> done);
  void completeSignIn(const Json& reply, SignInFacts facts, Tenant tenant,
                      Completion<AuthDataResult> done);
  void signInWithAssertion(const AuthCredential& credential, Tenant tenant,
                           Completion<AuthDataResult> done);
  void linkOnQueue(const std::string& uid, const AuthCredential& credential, Tenant tenant,
                   Completion<AuthDataResult> done);
  void completeLink(const std::string& uid, const Json& reply, SignInFacts facts,
                    Completion<AuthDataResult> done);
  // The current user's ID token, from its token service.
  void accessToken(bool forceRefresh, AccessTokenCompletion done);

  // --- Hosted web sign-in -------------------------------------------------------------------------
  // The presenter and the interception of URLs opened into the app.
  void startHostedPages();
  void stopHostedPages();
  // Work queue:
  // The emulator's host and port, else the auth domain from "getProjectConfig".
  void findAuthDomain(Completion<std::string> done);
  // The App Check token for the hosted page's fragment (the placeholder, with a warning, when the
  // component fails); nothing without a component.
  void appCheckTokenForPage(std::function<void(std::optional<std::string>)> done);

  // --- Account operations (work queue) ---------------------------------------------------------
  using Done = Completion<void>;
  // Obtains the current ID token of `uid`, then sends the request built with it. A failure that
  // says the session is gone signs `uid` out.
  void sendWithToken(const std::string& uid,
                     std::function<ServiceRequest(const std::string& idToken)> build,
                     Completion<Json> done);
  // Loads the account of `uid` and refreshes the kept user from it.
  void reloadOnQueue(const std::string& uid, Done done);
  // Steps of the account update sequence after the reload: the change, the new tokens, then
  // `afterwards` (the local change of a profile update, or a final reload).
  void updateAccount(const User& user, AccountChange change,
                     std::function<void(const std::string& uid, Done)> afterwards,
                     Completion<void> completion);
  // An account update whose final step reloads the account (email and password changes).
  void updateAccountThenReload(const User& user, AccountChange change, Completion<void> completion);
  void sendOobCode(OobCodeRequest request, bool protectedStep, Completion<void> completion);
  // Changes the kept user `uid` (when it is still current) and stores it; reports any change.
  Outcome<void> modifyCurrent(const std::string& uid,
                              const std::function<void(StoredUser&)>& change);
  // The tokens of a reply that carries both, as the kept user's new tokens.
  Outcome<void> adoptReplyTokens(const std::string& uid, const Json& reply);

  // Makes `user` the current user: stores it, then reports the change.
  Outcome<void> adopt(StoredUser user);
  // Fills `user` from the loaded account and the new session, adopts it and answers `done` with
  // it. `user` carries what the account record does not: tenant and anonymity.
  void adoptSignedInUser(StoredUser user, AccountRecord record, const SessionTokens& tokens,
                         SignInFacts facts, Completion<AuthDataResult> done);
  // Signs `uid` out when an error says its session is gone.
  void applyInvalidTokenRule(const std::string& uid, const Error& error);
  void signOutIfCurrent(const std::string& uid);

  // The token service of a newly current user, renewing through the token call.
  std::shared_ptr<TokenService> makeTokenService(const std::string& uid, StoredTokens tokens);
  // A refresh of `service` changed its tokens: stores and reports them while it is current.
  Outcome<void> tokensChanged(TokenService& service);
  // Replaces the current user (and its token service); nothing signs out.
  void setCurrentLocked(std::optional<StoredUser> user);
  // The current user as it is to be stored, with its live tokens.
  StoredUser recordLocked() const;
  std::optional<CurrentUserTokens> currentUserTokens() const;
  void notifyChangesLocked();
  void post(std::function<void()> work);
  // Adds `listener` to `listeners` and calls it soon with the current user.
  ListenerHandle addListener(std::map<ListenerHandle, Listener>& listeners, Listener listener);

  template <typename T>
  void deliver(const Completion<T>& done, Outcome<T> outcome);

  const std::string apiKey_;
  const std::string appId_;
  const std::optional<std::string> clientId_;
  const CallbackScheme callbackScheme_;
  const ClientEnvironment environment_;
  const ClientSettings settings_;
  const std::string userAgent_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  mutable std::mutex settingsMutex_;
  std::optional<std::string> tenantId_;
  std::optional<std::string> languageCode_;
  std::optional<std::string> emulator_;
  std::optional<std::string> customAuthDomain_;
  bool appVerificationDisabled_ = false;

  // Writers of the user hold `persistMutex_` across store and memory, so both change in the same
  // order; readers take only `stateMutex_`.
  std::mutex persistMutex_;
  mutable std::mutex stateMutex_;
  std::optional<StoredUser> current_;
  std::shared_ptr<TokenService> currentTokens_;  // set exactly when `current_` is
  std::optional<std::string> notifiedUid_;
  std::optional<std::string> notifiedToken_;
  ListenerHandle nextHandle_ = 1;
  std::map<ListenerHandle, Listener> stateListeners_;
  std::map<ListenerHandle, Listener> tokenListeners_;

  UserStore store_;
  // The work queue, fetcher, backend and reCAPTCHA step, and their shutdown order; the three
  // pointers below borrow from it.
  std::unique_ptr<ClientRuntime> runtime_;
  WorkQueue* queue_ = nullptr;
  Backend* backend_ = nullptr;
  RecaptchaVerifier* recaptcha_ = nullptr;
  std::unique_ptr<PhoneVerifier> phone_;
  std::shared_ptr<TokenAutoRefresh> autoRefresh_;  // used on the work queue
  std::shared_ptr<HostedPagePresenter> presenter_;
  std::uint64_t urlInterception_ = 0;
};

template <typename T>
void Auth::deliver(const Completion<T>& done, Outcome<T> outcome) {
  if (!done) return;
  post([done, outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
}

using AuthClientFactory = std::function<std::unique_ptr<AuthClient>(const Options&)>;

// The factory the app hands to the core app: creates `Auth` for the configured options.
AuthClientFactory authClientFactory(ClientEnvironment environment, ClientSettings settings = {});

}  // namespace service
