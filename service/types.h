// Value types of the authentication client: the signed-in user and its provider data, credentials,
// sign-in results, ID-token results, action code settings and the client's errors. Plain data;
// the client fills them from the service's replies and the plugin turns them into page objects.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace service {

using platform::Json;

// One linked identity provider of a user.
struct UserInfo {
  std::string providerId;
  std::string uid;
  std::optional<std::string> displayName;
  std::optional<std::string> email;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> photoUrl;  // absolute URL text

  bool operator==(const UserInfo&) const = default;
};

// Instants in milliseconds since 1970-01-01T00:00:00Z (fraction kept).
struct UserMetadata {
  std::optional<double> creationTime;
  std::optional<double> lastSignInTime;

  bool operator==(const UserMetadata&) const = default;
};

struct User {
  std::string uid;
  std::string providerId = "firebase";
  std::optional<std::string> displayName;
  std::optional<std::string> email;
  bool emailVerified = false;
  bool isAnonymous = false;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> photoUrl;
  std::optional<std::string> tenantId;
  UserMetadata metadata;
  std::vector<UserInfo> providerData;

  bool operator==(const User&) const = default;
};

// A credential for signing in or linking. `kind` says which fields matter.
struct AuthCredential {
  enum class Kind { kEmailPassword, kEmailLink, kOAuth, kPhone, kGameCenter };

  Kind kind = Kind::kOAuth;
  std::string providerId;

  // kEmailPassword / kEmailLink
  std::string email;
  std::string password;
  std::string emailLink;

  // kOAuth
  std::optional<std::string> idToken;
  std::optional<std::string> accessToken;
  std::optional<std::string> secret;
  std::optional<std::string> rawNonce;
  std::optional<std::string> pendingToken;
  std::optional<std::string> fullName;   // a display name handed over by the provider
  std::optional<std::string> givenName;  // the name parts of a provider's first sign-in
  std::optional<std::string> familyName;
  std::optional<std::string> requestUri;  // the hosted flow's callback URL, when it made one
  std::optional<std::string> sessionId;

  // kPhone
  std::string verificationId;
  std::string verificationCode;
  std::optional<std::string> temporaryProof;
  std::optional<std::string> phoneNumber;

  // kGameCenter
  std::string playerId;
  std::string teamPlayerId;
  std::string gamePlayerId;
  std::string publicKeyUrl;
  std::string signature;  // raw bytes
  std::string salt;       // raw bytes
  std::uint64_t timestamp = 0;
  std::optional<std::string> gameCenterDisplayName;

  bool isOAuth() const { return kind == Kind::kOAuth; }
};

struct AdditionalUserInfo {
  std::string providerId;
  std::optional<Json> profile;  // the provider's profile, when the service sent one
  std::optional<std::string> username;
  bool isNewUser = false;
};

// What a sign-in or link completes with.
struct AuthDataResult {
  std::optional<User> user;
  std::optional<AuthCredential> credential;
  std::optional<AdditionalUserInfo> additionalUserInfo;
};

// A decoded ID token. Times are seconds since 1970-01-01T00:00:00Z.
struct AuthTokenResult {
  std::string token;
  double expirationDate = 0;
  double authDate = 0;
  double issuedAtDate = 0;
  std::string signInProvider;
  std::string signInSecondFactor;
  Json claims = Json::object();
};

struct AndroidSettings {
  std::string packageName;
  bool installIfNotAvailable = false;
  std::optional<std::string> minimumVersion;
};

struct ActionCodeSettings {
  std::optional<std::string> url;  // the continue URL, set only when it parsed
  bool handleCodeInApp = false;
  std::optional<std::string> iOSBundleId;
  std::optional<AndroidSettings> android;
  std::optional<std::string> linkDomain;
};

// A failure. `code` is the client's error number (17000-18000) when `fromClient`; failures of
// provider libraries, the system and the plugin itself have `fromClient` false.
struct Error {
  int code = 0;
  std::string message;  // the localized description
  bool fromClient = true;
  Json userInfo = Json::object();  // extra facts, e.g. "NSLocalizedFailureReasonErrorKey"

  static Error client(int code, std::string message) {
    return {code, std::move(message), true, Json::object()};
  }
  static Error other(std::string message, int code = 0) {
    return {code, std::move(message), false, Json::object()};
  }
};

// What an operation of the client answers: its value or the client's error.
template <typename T>
using Outcome = platform::Result<T, Error>;

// Every completion of the client takes one outcome; `Completion<void>` one that gives nothing back.
template <typename T>
using Completion = std::function<void(Outcome<T>)>;

}  // namespace service
