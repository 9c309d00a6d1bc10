// Stand-in for the system's Sign in with Apple authorization: an Apple ID request with scopes and
// a hashed nonce, and a controller that performs it and tells its delegate exactly once. The
// answer comes from the device profile's "apple" entry, else from the person at the sheet. As on a
// device, the person's name (and email) are handed out only on the first authorization of a user;
// which users have authorized is remembered in the app's data folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace platform {

class UIViewController;

inline constexpr const char* kAuthorizationErrorDomain =
    "com.apple.AuthenticationServices.AuthorizationError";
// ASAuthorizationError's "canceled".
inline constexpr int kAuthorizationErrorCanceled = 1001;

struct AppleIDRequest {
  std::vector<std::string> requestedScopes;  // "fullName", "email"
  std::optional<std::string> nonce;          // the hashed nonce
};

struct PersonNameComponents {
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
};

struct AppleIDCredential {
  std::string user;
  std::optional<std::string> email;
  std::optional<PersonNameComponents> fullName;
  std::optional<std::string> identityToken;      // bytes
  std::optional<std::string> authorizationCode;  // bytes
};

// An authorization holds an Apple ID credential, or one of another kind (none here).
struct Authorization {
  std::optional<AppleIDCredential> appleIDCredential;
};

class AuthorizationControllerDelegate {
 public:
  virtual ~AuthorizationControllerDelegate() = default;
  virtual void didCompleteWithAuthorization(const Authorization& authorization) = 0;
  virtual void didCompleteWithError(const SystemError& error) = 0;
};

class AuthorizationControllerPresentationContextProviding {
 public:
  virtual ~AuthorizationControllerPresentationContextProviding() = default;
  // What the sheet is shown over (none when there is nothing to show it over).
  virtual UIViewController* presentationAnchor() = 0;
};

class AuthorizationController : public std::enable_shared_from_this<AuthorizationController> {
 public:
  explicit AuthorizationController(std::vector<AppleIDRequest> requests)
      : requests_(std::move(requests)) {}

  // Held weakly in spirit: the owner of the controller keeps both alive while it runs.
  AuthorizationControllerDelegate* delegate = nullptr;
  AuthorizationControllerPresentationContextProviding* presentationContextProvider = nullptr;

  // Performs the first request; the delegate hears once, on the main queue, unless the
  // controller is gone by then.
  void performRequests();

  // The request last performed by any controller (tests).
  static std::optional<AppleIDRequest> lastRequest();
  // Forgets which users have authorized (tests).
  static void forgetAuthorizations();

 private:
  std::vector<AppleIDRequest> requests_;
};

}  // namespace platform
