// The `FirebaseAuthentication` plugin as the bridge sees it: identity, the 59-method table, the
// fixed messages and event names, one entry method per table row, and the event handlers. Each
// entry method reads and checks the call's options in table order, answers at once or hands the
// call on to the implementation object, which `load` creates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationConfig.h"
#include "platform/bridge/plugin.h"
#include "service/app/core_app.h"

namespace plugin {

// A declaration is enough because this header only holds a shared_ptr to the class and returns a
// raw pointer to it. Code that calls its methods has to include its own header.
class FirebaseAuthentication;

// Stands between the bridge and the implementation, with references in both directions: load
// passes this object to the implementation, which reaches back through its plugin member to send
// events. The plugin therefore has to stay alive for as long as the implementation may do so.
class FirebaseAuthenticationPlugin : public platform::Plugin {
 public:
  using Call = platform::PluginCallPtr;

  // Identity.
  static constexpr const char* identifierName = "FirebaseAuthenticationPlugin";
  // Also the name under which load and handleAuthStateChange address the kept events at the
  // bridge, so those follow a change made here.
  static constexpr const char* jsNameValue = "FirebaseAuthentication";
  // Has the same text as jsNameValue but is independent of it: changing one does not change the
  // other.
  static constexpr const char* tag = "FirebaseAuthentication";

  // Fixed messages.
  static constexpr const char* errorProviderIdMissing = "providerId must be provided.";
  // Besides being the rejection text for methods that need a user, this is logged at debug level
  // by handleIdTokenChange.
  static constexpr const char* errorNoUserSignedIn = "No user is signed in.";
  static constexpr const char* errorOobCodeMissing = "oobCode must be provided.";
  static constexpr const char* errorTenantIdMissing = "tenantId must be provided.";
  static constexpr const char* errorEmailMissing = "email must be provided.";
  static constexpr const char* errorNewEmailMissing = "newEmail must be provided.";
  static constexpr const char* errorEmailLinkMissing = "emailLink must be provided.";
  static constexpr const char* errorActionCodeSettingsMissing =
      "actionCodeSettings must be provided.";
  static constexpr const char* errorPasswordMissing = "password must be provided.";
  static constexpr const char* errorNewPasswordMissing = "newPassword must be provided.";
  static constexpr const char* errorPhoneNumberMissing = "phoneNumber must be provided.";
  static constexpr const char* errorVerificationIdMissing = "verificationId must be provided.";
  static constexpr const char* errorVerificationCodeMissing = "verificationCode must be provided.";
  static constexpr const char* errorHostMissing = "host must be provided.";
  static constexpr const char* errorTokenMissing = "token must be provided.";
  static constexpr const char* errorCustomTokenSkipNativeAuth =
      "signInWithCustomToken cannot be used in combination with skipNativeAuth.";
  static constexpr const char* errorEmailLinkSignInSkipNativeAuth =
      "signInWithEmailLink cannot be used in combination with skipNativeAuth.";
  // Names both email methods, so one text fits whichever of them was called.
  static constexpr const char* errorEmailSignInSkipNativeAuth =
      "createUserWithEmailAndPassword and signInWithEmailAndPassword cannot be used in "
      "combination with skipNativeAuth.";
  static constexpr const char* errorSignInAnonymouslySkipNativeAuth =
      "signInAnonymously cannot be used in combination with skipNativeAuth.";
  static constexpr const char* errorNotImplemented =
      "This method is not implemented on this platform.";
  // Messages of this build for the cases the table leaves open.
  static constexpr const char* errorClientNotConfigured =
      "The authentication client is not configured.";
  // sendSignInLinkToEmail uses this both for a false flag and for settings that could not be
  // built.
  static constexpr const char* errorHandleCodeInAppFalse =
      "actionCodeSettings.handleCodeInApp must be true to send a sign-in link.";
  static constexpr const char* errorEmailLinkInvalid = "emailLink is not a sign-in link.";
  static constexpr const char* errorEmailLinkOobCodeMissing = "emailLink has no oobCode.";
  // Spells out the range that useEmulator tests, so the text and the test have to change together.
  static constexpr const char* errorPortInvalid = "port must be an integer from 1 to 65535.";

  // Event names.
  static constexpr const char* authStateChangeEvent = "authStateChange";
  // A kept event of this name belongs to one user and is dropped when handleAuthStateChange sees
  // another user or none.
  static constexpr const char* idTokenChangeEvent = "idTokenChange";
  // The phone events are not put under the latest-only rule that load sets for the two events
  // above.
  static constexpr const char* phoneVerificationFailedEvent = "phoneVerificationFailed";
  static constexpr const char* phoneCodeSentEvent = "phoneCodeSent";

  // The not-enabled text for a provider's display name ("Apple", "Google", ...).
  static std::string notEnabledMessage(const std::string& providerName);

  // `core` gives the default application and its authentication client.
  explicit FirebaseAuthenticationPlugin(std::shared_ptr<service::CoreApp> core);
  ~FirebaseAuthenticationPlugin() override;

  std::string identifier() const override { return identifierName; }
  std::string jsName() const override { return jsNameValue; }
  const std::vector<platform::PluginMethod>& pluginMethods() const override;

  // Has to run before the methods backed by the client can do their work. Calling it again has no
  // effect.
  void load() override;
  // The call may still be open when this returns true, because many entry methods answer from a
  // callback that runs later.
  bool invoke(const std::string& method, const Call& call) override;

  // The configuration record from this plugin's section of the bridge configuration.
  FirebaseAuthenticationConfig firebaseAuthenticationConfig() const;

  // Dereferences without a test, so the plugin must have been constructed with a non-null core.
  service::CoreApp& core() const { return *core_; }
  // Null until `load`.
  FirebaseAuthentication* implementation() const { return implementation_.get(); }

  // --- Events -------------------------------------------------------------------------------
  void handleAuthStateChange();
  // Does nothing before load. The event follows an asynchronous token fetch, so it is not sent by
  // the time this returns unless the fetch completes immediately.
  void handleIdTokenChange();
  // Meant for failures that come after the starting call has been answered, which is why it takes
  // no call.
  void handlePhoneVerificationFailed(const service::Error& error);
  void handlePhoneCodeSent(const std::optional<std::string>& verificationId);

  // --- Entry methods, in table order ----------------------------------------------------------
  void applyActionCode(const Call& call);
  // The entry methods share one signature because the table stores them as a single member pointer
  // type. They are public so that the table, which lies outside the class, can take their
  // addresses. A new one needs a table row and a higher count in the static_assert there.
  void confirmPasswordReset(const Call& call);
  void confirmVerificationCode(const Call& call);
  void createUserWithEmailAndPassword(const Call& call);
  void deleteUser(const Call& call);
  void fetchSignInMethodsForEmail(const Call& call);
  void getCurrentUser(const Call& call);
  void getIdToken(const Call& call);
  void getIdTokenResult(const Call& call);
  void getPendingAuthResult(const Call& call);
  void getRedirectResult(const Call& call);
  void getTenantId(const Call& call);
  void isSignInWithEmailLink(const Call& call);
  void linkWithApple(const Call& call);
  void linkWithEmailAndPassword(const Call& call);
  void linkWithEmailLink(const Call& call);
  void linkWithFacebook(const Call& call);
  void linkWithGameCenter(const Call& call);
  void linkWithGithub(const Call& call);
  void linkWithGoogle(const Call& call);
  void linkWithMicrosoft(const Call& call);
  void linkWithOpenIdConnect(const Call& call);
  void linkWithPhoneNumber(const Call& call);
  void linkWithPlayGames(const Call& call);
  void linkWithTwitter(const Call& call);
  void linkWithYahoo(const Call& call);
  void reload(const Call& call);
  void revokeAccessToken(const Call& call);
  void sendEmailVerification(const Call& call);
  void sendPasswordResetEmail(const Call& call);
  void sendSignInLinkToEmail(const Call& call);
  void setLanguageCode(const Call& call);
  void setPersistence(const Call& call);
  void setTenantId(const Call& call);
  void signInAnonymously(const Call& call);
  void signInWithApple(const Call& call);
  void signInWithCustomToken(const Call& call);
  void signInWithEmailAndPassword(const Call& call);
  void signInWithEmailLink(const Call& call);
  void signInWithFacebook(const Call& call);
  void signInWithGameCenter(const Call& call);
  void signInWithGithub(const Call& call);
  void signInWithGoogle(const Call& call);
  void signInWithMicrosoft(const Call& call);
  void signInWithPlayGames(const Call& call);
  void signInWithTwitter(const Call& call);
  void signInWithYahoo(const Call& call);
  void signInWithOpenIdConnect(const Call& call);
  void signInWithPhoneNumber(const Call& call);
  void signOut(const Call& call);
  void unlink(const Call& call);
  void updateEmail(const Call& call);
  void updatePassword(const Call& call);
  void updateProfile(const Call& call);
  void useAppLanguage(const Call& call);
  void useEmulator(const Call& call);
  void verifyBeforeUpdateEmail(const Call& call);
  void requestAppTrackingTransparencyPermission(const Call& call);
  void checkAppTrackingTransparencyPermission(const Call& call);

 private:
  // The client's current user; none before `load` or without a client.
  std::optional<service::User> currentUser() const;

  // Set by the constructor and not replaced afterwards; shared ownership keeps the core alive at
  // least as long as the plugin.
  std::shared_ptr<service::CoreApp> core_;
  // Null until load. Shared ownership is needed by handleIdTokenChange, which gives its pending
  // callback a weak_ptr so that the callback can tell when the object is gone.
  std::shared_ptr<FirebaseAuthentication> implementation_;
  // The user of the last `authStateChange`; a different one (or none) makes a kept
  // `idTokenChange` stale.
  std::optional<std::string> stateUid_;
};

}  // namespace plugin
