// Stand-in for the Facebook login library's login manager: classic login with a permission list
// (an access token, or a result without one when the person cancels), limited login with a
// configuration of permissions, tracking and nonce (success, cancelled or failed; on success the
// library's current authentication token is an unsigned JWT bound to the hashed nonce), and
// log-out. The answer comes from the device profile's "facebook" entry, else from the person at the
// sheet. Each manager counts its log-outs so tests can check them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace platform {

class UIViewController;

inline constexpr const char* kFacebookLoginErrorDomain = "com.facebook.sdk.login";

struct FacebookAccessToken {
  std::string tokenString;
};

struct FacebookAuthenticationToken {
  std::string tokenString;
  std::string nonce;
};

struct LoginManagerLoginResult {
  std::optional<FacebookAccessToken> token;  // absent when the person cancelled
  bool isCancelled = false;
  std::vector<std::string> grantedPermissions;
};

struct LoginConfiguration {
  enum class Tracking { kEnabled, kLimited };
  std::vector<std::string> permissions;
  Tracking tracking = Tracking::kEnabled;
  std::string nonce;  // the hashed nonce
};

// What a login with a configuration ends in.
struct LoginResult {
  enum class Kind { kSuccess, kCancelled, kFailed };
  Kind kind = Kind::kCancelled;
  std::optional<SystemError> error;  // with kFailed
};

class FacebookLogin {
 public:
  using ClassicCompletion = std::function<void(std::optional<LoginManagerLoginResult> result,
                                               std::optional<SystemError> error)>;
  using Completion = std::function<void(const LoginResult& result)>;

  FacebookLogin();
  ~FacebookLogin();
  FacebookLogin(const FacebookLogin&) = delete;
  FacebookLogin& operator=(const FacebookLogin&) = delete;

  // Classic login; `completion` runs once on the main queue (unless the manager is gone).
  void logIn(std::vector<std::string> permissions, UIViewController* from,
             ClassicCompletion completion);
  // Login with a configuration (limited login when tracking is limited).
  void logIn(UIViewController* from, LoginConfiguration configuration, Completion completion);
  void logOut();

  // The token of the last limited login, until log-out.
  static std::optional<FacebookAuthenticationToken> currentAuthenticationToken();
  static std::optional<FacebookAccessToken> currentAccessToken();

  int logOutCount() const { return logOutCount_; }
  // The permissions of this manager's last login (tests).
  const std::vector<std::string>& lastPermissions() const { return lastPermissions_; }

 private:
  int logOutCount_ = 0;
  std::vector<std::string> lastPermissions_;
  std::shared_ptr<bool> alive_;
};

}  // namespace platform
