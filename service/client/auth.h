// `service::Auth`, the authentication client, as one object made of parts by concern: the
// session settings (tenant, language, emulator, custom auth domain), the session (the current
// user and its tokens, restored from the keychain at construction and stored on every change,
// and the two listeners), the runtime (work queue, fetcher, backend), and the sign-in, link and
// account flows that run on it. Requests and their outcomes run on the client's work queue;
// completions and listener calls arrive on the main queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/in_app_browser/in_app_browser.h"
#include "platform/keychain/keychain.h"
#include "platform/lifecycle/application_notifications.h"
#include "service/backend.h"
#include "service/callback_scheme.h"
#include "service/calls.h"
#include "service/client/account_flows.h"
#include "service/client/auth_client.h"
#include "service/client/client_runtime.h"
#include "service/client/flow_context.h"
#include "service/client/session.h"
#include "service/client/session_settings.h"
#include "service/client/sign_in_flows.h"
#include "service/client/user_store.h"
#include "service/client_environment.h"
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

  void updateEmail(const User& user, const std::string& email,
                   Completion<void> completion) override;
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
  const UserStore& userStore() const { return session_->store(); }
  // For tests: the receipts that wait for their push, oldest first.
  std::vector<std::string> pendingReceipts();

 private:
  Auth(const Options& options, ClientEnvironment environment, ClientSettings settings);

  std::chrono::system_clock::time_point now() const;
  FrameSettings frameSettings() const;
  // Runs `work` on the main queue while the client lives.
  void post(std::function<void()> work);
  template <typename T>
  void deliver(const Completion<T>& done, Outcome<T> outcome) {
    flows_->deliver(done, std::move(outcome));
  }
  // The token service of a newly current user, renewing through the token call.
  std::shared_ptr<TokenService> makeTokenService(const std::string& uid, StoredTokens tokens);
  // A new current ID token gets its own renewal schedule while renewal is on.
  void scheduleRenewal();
  // What phone verification borrows of the client.
  PhoneVerifier::Host phoneHost();

  // --- Hosted web sign-in
  // ------------------------------------------------------------------------- The presenter and the
  // interception of URLs opened into the app.
  void startHostedPages();
  void stopHostedPages();
  // Work queue:
  // The emulator's host and port, else the auth domain from "getProjectConfig".
  void findAuthDomain(Completion<std::string> done);
  // The App Check token for the hosted page's fragment (the placeholder, with a warning, when the
  // component fails); nothing without a component.
  void appCheckTokenForPage(std::function<void(std::optional<std::string>)> done);

  const std::string apiKey_;
  const std::string appId_;
  const std::optional<std::string> clientId_;
  const CallbackScheme callbackScheme_;
  const ClientEnvironment environment_;
  const ClientSettings settings_;
  const std::string userAgent_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // The parts, each by concern: the settings the page changes, the signed-in user and its
  // listeners, the work queue with the fetcher and backend (and their shutdown order), what the
  // flows borrow, and the flows themselves.
  SessionSettings sessionSettings_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<ClientRuntime> runtime_;
  std::unique_ptr<FlowContext> flows_;
  std::unique_ptr<SignInFlows> signIns_;
  std::unique_ptr<AccountFlows> accounts_;
  std::unique_ptr<PhoneVerifier> phone_;
  std::shared_ptr<TokenAutoRefresh> autoRefresh_;  // used on the work queue
  std::shared_ptr<HostedPagePresenter> presenter_;
  std::uint64_t urlInterception_ = 0;
};

using AuthClientFactory = std::function<std::unique_ptr<AuthClient>(const Options&)>;

// The factory the app hands to the core app: creates `Auth` for the configured options.
AuthClientFactory authClientFactory(ClientEnvironment environment, ClientSettings settings = {});

}  // namespace service
