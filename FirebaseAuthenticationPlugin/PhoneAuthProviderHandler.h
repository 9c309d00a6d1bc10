// Phone-number sign-in in two calls: `signIn` / `link` start verification of the number and
// remember how the later confirmation goes on; `confirmVerificationCode` turns the verification id
// and the code into a phone credential and signs in or links with it. Whether the code was sent
// reaches the page as an event ("phoneCodeSent" or "phoneVerificationFailed").
#pragma once

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/Options.h"

namespace plugin {

class PhoneAuthProviderHandler {
 public:
  static constexpr const char* errorNoClient = "The authentication client is not configured.";

  explicit PhoneAuthProviderHandler(FirebaseAuthentication& implementation)
      : pluginImplementation(implementation) {}

  void signIn(const SignInWithPhoneNumberOptions& options);
  void link(const LinkWithPhoneNumberOptions& options);
  void confirmVerificationCode(const ConfirmVerificationCodeOptions& options,
                               FirebaseAuthentication::ResultCompletion completion);

  FirebaseAuthentication& pluginImplementation;
  // Whether `confirmVerificationCode` signs in (true) or links (false).
  bool signInOnConfirm = true;
  // `skipNativeAuth` of a confirmation that signs in.
  bool skipNativeAuthOnConfirm = false;

 private:
  void verifyPhoneNumber(const SignInWithPhoneNumberOptions& options);
};

}  // namespace plugin
