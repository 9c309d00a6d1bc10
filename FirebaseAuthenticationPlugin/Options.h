// Option records that entry methods build from a page call and hand on: plain data, no behaviour.
#pragma once

#include <optional>
#include <string>

#include "service/types.h"

namespace plugin {

struct SignInOptions {
  bool skipNativeAuth = false;
};

struct SignInWithPhoneNumberOptions : SignInOptions {
  std::string phoneNumber;
};

// Linking never skips the native session: `skipNativeAuth` stays false.
struct LinkWithPhoneNumberOptions : SignInWithPhoneNumberOptions {};

struct ConfirmVerificationCodeOptions {
  std::string verificationId;
  std::string verificationCode;
};

struct FetchSignInMethodsForEmailOptions {
  std::string email;
};

struct RevokeAccessTokenOptions {
  std::string token;
};

struct SendEmailVerificationOptions {
  std::optional<service::ActionCodeSettings> actionCodeSettings;
};

struct SendPasswordResetEmailOptions {
  std::string email;
  std::optional<service::ActionCodeSettings> actionCodeSettings;
};

}  // namespace plugin
