// Stand-in for the Google sign-in library: the shared instance with its configuration (client ID
// and server client ID), sign-in presented from a view controller with additional scopes, and
// sign-out. The answer comes from the device profile's "google" entry, else from the person at
// the sheet; the ID token it hands out is an unsigned JWT for the configured client ID, and a
// server auth code comes with it when a server client ID is configured.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace platform {

class UIViewController;

inline constexpr const char* kGoogleSignInErrorDomain = "com.google.signin";
// The library's "the user cancelled" error.
inline constexpr int kGoogleSignInErrorCanceled = -5;

struct GoogleSignInConfiguration {
  std::string clientID;
  std::optional<std::string> serverClientID;
};

struct GoogleToken {
  std::string tokenString;
};

struct GoogleUser {
  std::string userID;
  std::optional<GoogleToken> idToken;
  GoogleToken accessToken;
};

struct GoogleSignInResult {
  GoogleUser user;
  std::optional<std::string> serverAuthCode;
};

class GoogleSignIn {
 public:
  using Completion =
      std::function<void(std::optional<GoogleSignInResult> result, std::optional<SystemError> error)>;

  static GoogleSignIn& sharedInstance();

  std::optional<GoogleSignInConfiguration> configuration() const;
  void setConfiguration(GoogleSignInConfiguration configuration);

  // Signs in, presenting from `presenting`; `completion` runs exactly once on the main queue.
  // Without a configuration it fails at once.
  void signIn(UIViewController* presenting, std::optional<std::string> hint,
              std::vector<std::string> additionalScopes, Completion completion);
  void signOut() { ++signOutCount_; }

  int signOutCount() const { return signOutCount_.load(); }
  // The additional scopes of the last sign-in (tests).
  std::vector<std::string> lastAdditionalScopes() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::optional<GoogleSignInConfiguration> configuration_;
  std::vector<std::string> lastScopes_;
  std::atomic<int> signOutCount_{0};
};

}  // namespace platform
