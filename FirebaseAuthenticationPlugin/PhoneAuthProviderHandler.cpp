/*
 * Splits phone sign-in over two calls joined by `signInOnConfirm` and `skipNativeAuthOnConfirm`.
 * `signIn` or `link` must come first, as it sets both fields before verification starts;
 * `confirmVerificationCode` reads them to choose its path. The verification outcome leaves as a
 * plugin event, while the confirmation answers through its completion.
 */
#include "FirebaseAuthenticationPlugin/PhoneAuthProviderHandler.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/main_queue.h"

namespace plugin {

void PhoneAuthProviderHandler::signIn(const SignInWithPhoneNumberOptions& options) {
  signInOnConfirm = true;
  skipNativeAuthOnConfirm = options.skipNativeAuth;
  verifyPhoneNumber(options);
}

// Overwrites the mode of an earlier start: after `signIn` and then `link`, a confirmation links,
// whichever verification id it carries.
void PhoneAuthProviderHandler::link(const LinkWithPhoneNumberOptions& options) {
  signInOnConfirm = false;
  skipNativeAuthOnConfirm = false;
  verifyPhoneNumber(options);
}

void PhoneAuthProviderHandler::verifyPhoneNumber(const SignInWithPhoneNumberOptions& options) {
  // The outcome arrives later on the main queue, after the starting call has been answered.
  std::weak_ptr<FirebaseAuthentication> implementation = pluginImplementation.weak_from_this();
  auto* client = pluginImplementation.auth();
  if (!client) {
    // Posted rather than called directly, so this failure keeps the same order towards the
    // starting call as a real outcome.
    platform::postToMain([implementation] {
      if (auto self = implementation.lock()) {
        self->plugin.handlePhoneVerificationFailed(RuntimeError(errorNoClient).toError());
      }
    });
    return;
  }
  client->verifyPhoneNumber(options.phoneNumber,
                            [implementation](service::Outcome<std::string> outcome) {
                              auto self = implementation.lock();
                              if (!self) return;
                              if (!outcome) {
                                return self->plugin.handlePhoneVerificationFailed(outcome.error());
                              }
                              self->plugin.handlePhoneCodeSent(*outcome);
                            });
}

void PhoneAuthProviderHandler::confirmVerificationCode(
    const ConfirmVerificationCodeOptions& options,
    FirebaseAuthentication::ResultCompletion completion) {
  const auto credential =
      service::AuthClient::phoneCredential(options.verificationId, options.verificationCode);
  // The fields are read but not reset, so a confirmation repeated after a mistyped code takes the
  // same path.
  if (signInOnConfirm) {
    SignInOptions signInOptions;
    signInOptions.skipNativeAuth = skipNativeAuthOnConfirm;
    pluginImplementation.signInWithCredential(signInOptions, credential, std::move(completion));
  } else {
    pluginImplementation.linkWithCredential(credential, std::move(completion));
  }
}

}  // namespace plugin
