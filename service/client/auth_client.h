// The authentication client as the plugin sees it: the current user, listeners, session settings,
// sign-in, link, account and token operations, and the credential builders. Completions and
// listener calls arrive on the main queue. The real client (`service::Auth`) speaks the service's
// wire protocol; tests put a scripted stand-in in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/hosted_flow/oauth_provider.h"
#include "service/types.h"

namespace service {

// A profile change: each field is applied only when given. A given photo URL that did not parse is
// given as "none" (`std::optional<std::string>` holding nothing).
struct ProfileChange {
  std::optional<std::string> displayName;
  std::optional<std::optional<std::string>> photoUrl;

  bool empty() const { return !displayName && !photoUrl; }
};

class AuthClient {
 public:
  using Listener = std::function<void(const std::optional<User>& user)>;
  using ListenerHandle = std::uint64_t;

  virtual ~AuthClient() = default;

  // --- State and listeners -----------------------------------------------------------------
  virtual std::optional<User> currentUser() const = 0;
  // Each listener is called once soon after registration (on the main queue) and then on every
  // change: the auth-state listener when the signed-in user changes, the ID-token listener when
  // the current user's ID token changes.
  virtual ListenerHandle addStateDidChangeListener(Listener listener) = 0;
  virtual ListenerHandle addIdTokenDidChangeListener(Listener listener) = 0;

  // --- Session settings ---------------------------------------------------------------------
  virtual std::optional<std::string> tenantId() const = 0;
  virtual void setTenantId(std::optional<std::string> tenantId) = 0;
  virtual void setLanguageCode(std::string languageCode) = 0;
  virtual void useAppLanguage() = 0;
  // Points the client at an emulator. Refuses hosts that are not a host name or IP literal.
  virtual Outcome<void> useEmulator(const std::string& host, int port) = 0;
  virtual void setCustomAuthDomain(std::string domain) = 0;
  virtual Outcome<void> signOut() = 0;

  // --- Sign-in and link ---------------------------------------------------------------------
  virtual void createUser(const std::string& email, const std::string& password,
                          Completion<AuthDataResult> completion) = 0;
  virtual void signIn(const std::string& email, const std::string& password,
                      Completion<AuthDataResult> completion) = 0;
  virtual void signInWithCustomToken(const std::string& token,
                                     Completion<AuthDataResult> completion) = 0;
  virtual void signInAnonymously(Completion<AuthDataResult> completion) = 0;
  virtual void signInWithEmailLink(const std::string& email, const std::string& link,
                                   Completion<AuthDataResult> completion) = 0;
  virtual void signInWithCredential(const AuthCredential& credential,
                                    Completion<AuthDataResult> completion) = 0;
  virtual void link(const User& user, const AuthCredential& credential,
                    Completion<AuthDataResult> completion) = 0;

  // --- Email links ----------------------------------------------------------------------------
  virtual bool isSignInWithEmailLink(const std::string& link) const = 0;
  virtual void sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                              Completion<void> completion) = 0;

  // --- Account ------------------------------------------------------------------------------
  virtual void sendPasswordReset(const std::string& email,
                                 const std::optional<ActionCodeSettings>& settings,
                                 Completion<void> completion) = 0;
  virtual void confirmPasswordReset(const std::string& code, const std::string& newPassword,
                                    Completion<void> completion) = 0;
  virtual void applyActionCode(const std::string& code, Completion<void> completion) = 0;
  virtual void fetchSignInMethods(const std::string& email,
                                  Completion<std::vector<std::string>> completion) = 0;
  virtual void revokeToken(const std::string& authorizationCode, Completion<void> completion) = 0;

  virtual void updateEmail(const User& user, const std::string& email,
                           Completion<void> completion) = 0;
  virtual void updatePassword(const User& user, const std::string& password,
                              Completion<void> completion) = 0;
  virtual void updateProfile(const User& user, const ProfileChange& change,
                             Completion<void> completion) = 0;
  virtual void sendEmailVerification(const User& user,
                                     const std::optional<ActionCodeSettings>& settings,
                                     Completion<void> completion) = 0;
  virtual void verifyBeforeUpdateEmail(const User& user, const std::string& email,
                                       const std::optional<ActionCodeSettings>& settings,
                                       Completion<void> completion) = 0;
  virtual void deleteUser(const User& user, Completion<void> completion) = 0;
  virtual void reload(const User& user, Completion<void> completion) = 0;
  virtual void unlink(const User& user, const std::string& providerId,
                      Completion<User> completion) = 0;

  // --- Tokens -------------------------------------------------------------------------------
  virtual void getIdTokenResult(const User& user, bool forceRefresh,
                                Completion<AuthTokenResult> completion) = 0;

  // --- Phone number ---------------------------------------------------------------------------
  // Verifies the app and has the service send an SMS code to `phoneNumber`; completes with the
  // verification ID.
  virtual void verifyPhoneNumber(const std::string& phoneNumber,
                                 Completion<std::string> completion) = 0;
  // --- Hosted web sign-in -------------------------------------------------------------------
  // The provider object of one flow for `providerId`, with its callback scheme chosen. Outside the
  // emulator "facebook.com" and "apple.com" are refused: they have native sign-ins only.
  virtual Outcome<std::shared_ptr<OAuthProvider>> oAuthProvider(const std::string& providerId);
  // Runs the hosted sign-in page for `provider` and completes once with an OAuth credential (the
  // provider id, the flow's session ID and the page's link) or an error. The flow holds `provider`
  // only weakly until it has started: the caller keeps it.
  virtual void getCredentialWithProvider(const std::shared_ptr<OAuthProvider>& provider,
                                         Completion<AuthCredential> completion);

  // --- Credential builders ------------------------------------------------------------------
  static AuthCredential emailCredential(std::string email, std::string password);
  // A phone credential (provider "phone"); wrong values surface only when it is used.
  static AuthCredential phoneCredential(std::string verificationId, std::string verificationCode);
  // The credential a 17025 error of "verifyPhoneNumber" carries (the temporary proof and the
  // number), when it carries one.
  static std::optional<AuthCredential> phoneCredentialOf(const Error& error);
  static AuthCredential emailLinkCredential(std::string email, std::string link);
  // "apple.com": the identity token, the raw nonce and the name parts the system handed over.
  static AuthCredential appleCredential(std::string idToken, std::optional<std::string> rawNonce,
                                        std::optional<std::string> givenName,
                                        std::optional<std::string> familyName);
  // "google.com".
  static AuthCredential googleCredential(std::string idToken, std::string accessToken);
  // "facebook.com" with the access token of a classic login.
  static AuthCredential facebookCredential(std::string accessToken);
  // Any provider's ID token with the raw nonce whose hash it is bound to (and an access token).
  static AuthCredential oauthCredential(std::string providerId, std::string idToken,
                                        std::optional<std::string> rawNonce,
                                        std::optional<std::string> accessToken);
  // The Game Center credential of GameKit's local player: 17076 without GameKit, 17066 when the
  // player is not authenticated. Completes on the main queue.
  virtual void gameCenterCredential(Completion<AuthCredential> completion);
};

}  // namespace service
