// The plugin's implementation object: it prepares the authentication client at start-up (default
// application, provider handlers, the two listeners), starts sign-in and link flows, completes
// provider credentials, and runs the operations the entry methods hand on. Every flow carries the
// call that started it to its completion, so overlapping flows each answer their own call. Lives
// from `load` to the end of the process; everything runs on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationConfig.h"
#include "FirebaseAuthenticationPlugin/Options.h"
#include "FirebaseAuthenticationPlugin/ProviderFlowGate.h"
#include "FirebaseAuthenticationPlugin/ProviderValues.h"
#include "FirebaseAuthenticationPlugin/Results.h"
#include "FirebaseAuthenticationPlugin/RuntimeError.h"
#include "FirebaseAuthenticationPlugin/UnansweredCalls.h"
#include "platform/bridge/plugin_call.h"
#include "service/client/auth_client.h"

namespace plugin {

class FirebaseAuthenticationPlugin;
class AppleAuthProviderHandler;
class GameCenterAuthProviderHandler;
class FacebookAuthProviderHandler;
class GoogleAuthProviderHandler;
class OAuthProviderHandler;
class PhoneAuthProviderHandler;

class FirebaseAuthentication : public std::enable_shared_from_this<FirebaseAuthentication> {
 public:
  using Call = platform::PluginCallPtr;
  using OptionalText = std::optional<std::string>;
  using ResultCompletion = service::Completion<SignInResult>;

  // Builds the object and runs the start-up sequence.
  static std::shared_ptr<FirebaseAuthentication> create(FirebaseAuthenticationPlugin& owner,
                                                        FirebaseAuthenticationConfig configuration);
  ~FirebaseAuthentication();
  FirebaseAuthentication(const FirebaseAuthentication&) = delete;
  FirebaseAuthentication& operator=(const FirebaseAuthentication&) = delete;

  // Fills the handler slots from `config.providers`; the OAuth slot always.
  void initAuthProviderHandlers(const FirebaseAuthenticationConfig& config);

  // The default application's client; null when there is none.
  service::AuthClient* auth() const;
  std::optional<service::User> currentUser() const;

  // --- Sign-in and link; each flow answers the call that started it --------------------------
  void createUserWithEmailAndPassword(const Call& call);
  void signInWithEmailAndPassword(const Call& call);
  void linkWithEmailAndPassword(const Call& call);
  void signInAnonymously(const Call& call);
  void signInWithCustomToken(const Call& call);
  void signInWithEmailLink(const Call& call);
  void linkWithEmailLink(const Call& call);
  void signInWithApple(const Call& call);
  void linkWithApple(const Call& call);
  void signInWithGoogle(const Call& call);
  void linkWithGoogle(const Call& call);
  void signInWithFacebook(const Call& call);
  void linkWithFacebook(const Call& call);
  void signInWithGameCenter(const Call& call);
  void linkWithGameCenter(const Call& call);
  // Microsoft, Yahoo, Twitter, GitHub and OpenID Connect.
  void signInWithOAuth(const Call& call, const std::string& providerId);
  void linkWithOAuth(const Call& call, const std::string& providerId);

  // --- Phone number -------------------------------------------------------------------------
  std::optional<RuntimeError> signInWithPhoneNumber(const SignInWithPhoneNumberOptions& options);
  std::optional<RuntimeError> linkWithPhoneNumber(const LinkWithPhoneNumberOptions& options);
  void confirmVerificationCode(const ConfirmVerificationCodeOptions& options,
                               ResultCompletion completion);

  // --- Credential completion ----------------------------------------------------------------
  // Each answers `call`: with the sign-in result of the user the flow adopted (or of the
  // credential alone under `skipNativeAuth`), or with the failed-sign-in rejection.
  void handleSuccessfulSignIn(const Call& call, const service::AuthCredential& credential,
                              const ProviderValues& values);
  void handleSuccessfulLink(const Call& call, const service::AuthCredential& credential,
                            const ProviderValues& values);
  void handleFailedSignIn(const Call& call, const OptionalText& message,
                          const std::optional<service::Error>& error);
  void handleFailedLink(const Call& call, const OptionalText& message,
                        const std::optional<service::Error>& error);
  // For handlers whose flow shows a sheet or a web page: a pass that keeps the gate for this
  // flow, or null when another flow is open; then `call` is rejected at once through the
  // failed-sign-in road, with `busy` when given (the hosted flow's own error), else with the
  // in-progress text and no code.
  ProviderFlowGate::Pass enterProviderFlow(const Call& call, bool isLink,
                                           const std::optional<service::Error>& busy = {});
  void signInWithCredential(const SignInOptions& options, const service::AuthCredential& credential,
                            ResultCompletion completion);
  void linkWithCredential(const service::AuthCredential& credential, ResultCompletion completion);

  // --- Session settings ---------------------------------------------------------------------
  std::optional<std::string> getTenantId() const;
  service::Outcome<void> setTenantId(const std::string& tenantId);
  service::Outcome<void> setLanguageCode(const std::string& languageCode);
  service::Outcome<void> useAppLanguage();
  service::Outcome<void> useEmulator(const std::string& host, int port);
  // Signs out of the client, then of the enabled provider libraries.
  service::Outcome<void> signOut();
  void requestAppTrackingTransparencyPermission(
      std::function<void(CheckAppTrackingTransparencyPermissionResult)> completion);
  CheckAppTrackingTransparencyPermissionResult checkAppTrackingTransparencyPermission() const;

  // --- Operations that answer their own call ------------------------------------------------
  void sendSignInLinkToEmail(const std::string& email, const service::ActionCodeSettings& settings,
                             service::Completion<void> completion);
  service::Outcome<bool> isSignInWithEmailLink(const std::string& link) const;
  void updateEmail(const service::User& user, const std::string& newEmail,
                   service::Completion<void> completion);
  void updatePassword(const service::User& user, const std::string& newPassword,
                      service::Completion<void> completion);
  void updateProfile(const service::User& user, const service::ProfileChange& change,
                     service::Completion<void> completion);
  // These two and `getIdTokenResult` find the current user themselves and fail with "No user is
  // signed in." when there is none.
  void verifyBeforeUpdateEmail(const std::string& newEmail,
                               const std::optional<service::ActionCodeSettings>& settings,
                               service::Completion<void> completion);
  void sendEmailVerification(const SendEmailVerificationOptions& options,
                             service::Completion<void> completion);
  void sendPasswordResetEmail(const SendPasswordResetEmailOptions& options,
                              service::Completion<void> completion);
  void confirmPasswordReset(const std::string& oobCode, const std::string& newPassword,
                            service::Completion<void> completion);
  void applyActionCode(const std::string& oobCode, service::Completion<void> completion);
  void fetchSignInMethodsForEmail(const FetchSignInMethodsForEmailOptions& options,
                                  service::Completion<std::vector<std::string>> completion);
  void deleteUser(const service::User& user, service::Completion<void> completion);
  void reload(const service::User& user, service::Completion<void> completion);
  void unlink(const service::User& user, const std::string& providerId,
              service::Completion<service::User> completion);
  void getIdTokenResult(bool forceRefresh,
                        service::Completion<service::AuthTokenResult> completion);
  void revokeAccessToken(const RevokeAccessTokenOptions& options,
                         service::Completion<void> completion);

  // --- Fields, in declaration order ---------------------------------------------------------
  FirebaseAuthenticationPlugin& plugin;
  FirebaseAuthenticationConfig config;
  std::unique_ptr<AppleAuthProviderHandler> appleAuthProviderHandler;
  std::unique_ptr<GameCenterAuthProviderHandler> gameCenterAuthProviderHandler;
  std::unique_ptr<FacebookAuthProviderHandler> facebookAuthProviderHandler;
  std::unique_ptr<GoogleAuthProviderHandler> googleAuthProviderHandler;
  std::unique_ptr<OAuthProviderHandler> oAuthProviderHandler;
  std::unique_ptr<PhoneAuthProviderHandler> phoneAuthProviderHandler;
  // One provider flow that shows a sheet or a web page at a time (see ProviderFlowGate).
  ProviderFlowGate providerFlowGate;
  // Game Center calls not yet answered; its handler answers the latest.
  UnansweredCalls gameCenterCalls;

 private:
  FirebaseAuthentication(FirebaseAuthenticationPlugin& owner,
                         FirebaseAuthenticationConfig configuration);
  void start();

  // The two answers of the email, anonymous and custom-token flows, bound to their call.
  service::Completion<service::AuthDataResult> currentUserAnswer(const Call& call);
  service::Completion<service::AuthDataResult> signInResultAnswer(const Call& call, bool isLink);
  // The answer of a provider credential's sign-in or link: the client's result and the values.
  service::Completion<service::AuthDataResult> credentialAnswer(const Call& call,
                                                                ProviderValues values, bool isLink);
  // Rejects a Game Center call pushed out of `gameCenterCalls` by newer ones.
  void answerDisplaced(const UnansweredCalls::Entry& displaced);
  // Provider rows: the handler check (plain not-enabled rejection) before the flow starts.
  static bool providerEnabled(const Call& call, bool present, const char* providerName);
  // The client, or a logged rejection of `call` when there is none.
  service::AuthClient* clientFor(const Call& call) const;
  static service::Error clientMissing();
};

}  // namespace plugin
