#include "FirebaseAuthenticationPlugin/PhoneAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/main_queue.h"

namespace plugin {

void PhoneAuthProviderHandler::signIn(const SignInWithPhoneNumberOptions& options) {
  signInOnConfirm = true;
  skipNativeAuthOnConfirm = options.skipNativeAuth;
  verifyPhoneNumber(options);
}

void PhoneAuthProviderHandler::link(const LinkWithPhoneNumberOptions& options) {
  signInOnConfirm = false;
  skipNativeAuthOnConfirm = false;
  verifyPhoneNumber(options);
}

void PhoneAuthProviderHandler::verifyPhoneNumber(const SignInWithPhoneNumberOptions&) {
  // The outcome arrives later on the main queue, after the starting call has been answered.
  std::weak_ptr<FirebaseAuthentication> implementation = pluginImplementation.weak_from_this();
  platform::postToMain([implementation] {
    if (auto self = implementation.lock()) {
      self->plugin.handlePhoneVerificationFailed(RuntimeError(errorUnavailable).toError());
    }
  });
}

void PhoneAuthProviderHandler::confirmVerificationCode(
    const ConfirmVerificationCodeOptions& options,
    FirebaseAuthentication::ResultCompletion completion) {
  service::AuthCredential credential;
  credential.kind = service::AuthCredential::Kind::kPhone;
  credential.providerId = "phone";
  credential.verificationId = options.verificationId;
  credential.verificationCode = options.verificationCode;
  if (signInOnConfirm) {
    SignInOptions signInOptions;
    signInOptions.skipNativeAuth = skipNativeAuthOnConfirm;
    pluginImplementation.signInWithCredential(signInOptions, credential, std::move(completion));
  } else {
    pluginImplementation.linkWithCredential(credential, std::move(completion));
  }
}

}  // namespace plugin
