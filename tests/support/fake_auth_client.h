// A scripted stand-in for the authentication client. It records every operation with its
// arguments, keeps each completion until the test finishes it, and holds the session state
// (current user, tenant, language, emulator) that tests set and read. Listener calls go through
// the main queue, as the real client's do.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "service/client/auth_client.h"

namespace testing_support {

class FakeAuthClient : public service::AuthClient {
 public:
  struct Call {
    std::string operation;
    platform::Json args;
  };

  // --- Scripted state -------------------------------------------------------------------------
  std::optional<service::User> user;
  std::optional<std::string> tenant;
  std::optional<std::string> languageCode;
  bool appLanguage = false;
  std::optional<std::pair<std::string, int>> emulator;
  std::optional<std::string> customAuthDomain;
  std::optional<service::Error> signOutError;
  std::optional<service::Error> emulatorError;
  // Links counted as sign-in links by `isSignInWithEmailLink`.
  std::vector<std::string> signInLinks;

  // --- What happened --------------------------------------------------------------------------
  std::vector<Call> calls;
  int stateListenerCount() const { return static_cast<int>(stateListeners_.size()); }
  int tokenListenerCount() const { return static_cast<int>(tokenListeners_.size()); }
  // The operations recorded, in order.
  std::vector<std::string> operations() const;
  const Call* lastCall(const std::string& operation) const;

  // --- Finishing pending operations (oldest first; false when none is pending) ----------------
  bool finishSignIn(service::Outcome<service::AuthDataResult> outcome);
  // The pending sign-in or link started last, for flows that overtake each other.
  bool finishNewestSignIn(service::Outcome<service::AuthDataResult> outcome);
  bool finishWithError(std::optional<service::Error> error);
  bool finishMethods(service::Outcome<std::vector<std::string>> outcome);
  bool finishUnlink(service::Outcome<service::User> outcome);
  bool finishToken(service::Outcome<service::AuthTokenResult> outcome);
  bool finishVerification(service::Outcome<std::string> outcome);
  // Finishes the oldest hosted sign-in flow.
  bool finishCredential(service::Outcome<service::AuthCredential> outcome);
  std::size_t pendingCount() const;

  // Changes the current user and tells both listeners (through the main queue).
  void changeUser(std::optional<service::User> newUser);
  // Tells the ID-token listeners only, as a token refresh does.
  void notifyTokenChange();

  // --- service::AuthClient ------------------------------------------------------------------
  std::optional<service::User> currentUser() const override { return user; }
  ListenerHandle addStateDidChangeListener(Listener listener) override;
  ListenerHandle addIdTokenDidChangeListener(Listener listener) override;
  std::optional<std::string> tenantId() const override { return tenant; }
  void setTenantId(std::optional<std::string> tenantId) override;
  void setLanguageCode(std::string code) override;
  void useAppLanguage() override;
  service::Outcome<void> useEmulator(const std::string& host, int port) override;
  void setCustomAuthDomain(std::string domain) override;
  service::Outcome<void> signOut() override;

  void createUser(const std::string& email, const std::string& password,
                  service::Completion<service::AuthDataResult> completion) override;
  void signIn(const std::string& email, const std::string& password,
              service::Completion<service::AuthDataResult> completion) override;
  void signInWithCustomToken(const std::string& token,
                             service::Completion<service::AuthDataResult> completion) override;
  void signInAnonymously(service::Completion<service::AuthDataResult> completion) override;
  void signInWithEmailLink(const std::string& email, const std::string& link,
                           service::Completion<service::AuthDataResult> completion) override;
  void signInWithCredential(const service::AuthCredential& credential,
                            service::Completion<service::AuthDataResult> completion) override;
  void link(const service::User& target, const service::AuthCredential& credential,
            service::Completion<service::AuthDataResult> completion) override;

  bool isSignInWithEmailLink(const std::string& link) const override;
  void sendSignInLink(const std::string& email, const service::ActionCodeSettings& settings,
                      service::Completion<void> completion) override;

  void sendPasswordReset(const std::string& email,
                         const std::optional<service::ActionCodeSettings>& settings,
                         service::Completion<void> completion) override;
  void confirmPasswordReset(const std::string& code, const std::string& newPassword,
                            service::Completion<void> completion) override;
  void applyActionCode(const std::string& code, service::Completion<void> completion) override;
  void fetchSignInMethods(const std::string& email,
                          service::Completion<std::vector<std::string>> completion) override;
  void revokeToken(const std::string& authorizationCode,
                   service::Completion<void> completion) override;

  void updateEmail(const service::User& target, const std::string& email,
                   service::Completion<void> completion) override;
  void updatePassword(const service::User& target, const std::string& password,
                      service::Completion<void> completion) override;
  void updateProfile(const service::User& target, const service::ProfileChange& change,
                     service::Completion<void> completion) override;
  void sendEmailVerification(const service::User& target,
                             const std::optional<service::ActionCodeSettings>& settings,
                             service::Completion<void> completion) override;
  void verifyBeforeUpdateEmail(const service::User& target, const std::string& email,
                               const std::optional<service::ActionCodeSettings>& settings,
                               service::Completion<void> completion) override;
  void deleteUser(const service::User& target, service::Completion<void> completion) override;
  void reload(const service::User& target, service::Completion<void> completion) override;
  void unlink(const service::User& target, const std::string& providerId,
              service::Completion<service::User> completion) override;

  void getIdTokenResult(const service::User& target, bool forceRefresh,
                        service::Completion<service::AuthTokenResult> completion) override;
  void verifyPhoneNumber(const std::string& phoneNumber,
                         service::Completion<std::string> completion) override;

  // Provider objects for every id (refused with `oAuthProviderError` when set); a flow records the
  // provider as it stands ("providerId", "scopes", "customParameters") and waits for the test.
  std::optional<service::Error> oAuthProviderError;
  service::Outcome<std::shared_ptr<service::OAuthProvider>> oAuthProvider(
      const std::string& providerId) override;
  void getCredentialWithProvider(const std::shared_ptr<service::OAuthProvider>& provider,
                                 service::Completion<service::AuthCredential> completion) override;

 private:
  void record(std::string operation, platform::Json args = platform::Json::object());

  std::vector<Listener> stateListeners_;
  std::vector<Listener> tokenListeners_;
  std::deque<service::Completion<service::AuthDataResult>> pendingSignIns_;
  std::deque<service::Completion<void>> pendingErrors_;
  std::deque<service::Completion<std::vector<std::string>>> pendingMethods_;
  std::deque<service::Completion<service::User>> pendingUnlinks_;
  std::deque<service::Completion<service::AuthTokenResult>> pendingTokens_;
  std::deque<service::Completion<std::string>> pendingVerifications_;
  std::deque<service::Completion<service::AuthCredential>> pendingCredentials_;
};

// Descriptions of the values tests pass in, for the recorded arguments.
platform::Json describe(const service::AuthCredential& credential);
platform::Json describe(const std::optional<service::ActionCodeSettings>& settings);

}  // namespace testing_support
