/*
 * Turns the device's answer to an Apple ID request into a credential or an error for the
 * controller's delegate. The controller notes the request in a process-wide slot, asks the device
 * and handles the answer in a callback that holds the controller weakly. Building a credential
 * also records the user in a process-wide list, mirrored to a file, which decides whether name and
 * email go into it. The list and the request slot each have their own mutex.
 */
#include "platform/providers/apple_id_authorization.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/app_environment.h"
#include "platform/bundle.h"
#include "platform/device/identity_token.h"
#include "platform/security/security.h"
#include "platform/sheets/system_sheets.h"

namespace platform {
namespace {

// The default account of the stand-in.
constexpr const char* kDefaultUser = "000417.standin.apple.0001";
constexpr const char* kDefaultEmail = "apple.user@example.com";
constexpr const char* kDefaultGivenName = "Sam";
constexpr const char* kDefaultFamilyName = "Example";

constexpr const char* kAuthorizationsFile = "apple-authorizations.json";
// The users remembered at most; the oldest are forgotten first.
constexpr std::size_t kMaxRememberedUsers = 1000;

// Which users have authorized this app before, kept in the data folder when there is one.
class AuthorizedUsers {
 public:
  // Records `user`; true when it had not authorized before.
  bool firstAuthorization(const std::string& user) {
    std::lock_guard lock(mutex_);
    load();
    if (std::find(users_.begin(), users_.end(), user) != users_.end()) return false;
    users_.push_back(user);
    // Loading stops at the same maximum, so the list is at most one over: the 1001st user pushes
    // out the first, who then counts as new again.
    if (users_.size() > kMaxRememberedUsers) users_.erase(users_.begin());
    save();
    return true;
  }

  void forget() {
    std::lock_guard lock(mutex_);
    users_.clear();
    // Marks the list as loaded so that a later call does not read the old users back from the file
    // before the save has replaced them.
    loaded_ = true;
    save();
  }

 private:
  // An empty path means there is no data folder; load() and save() then do nothing and the list
  // lives in memory.
  std::filesystem::path file() const {
    const auto folder = launchSettings().dataFolder;
    return folder.empty() ? std::filesystem::path() : folder / kAuthorizationsFile;
  }

  void load() {
    if (loaded_) return;
    // Set before reading, so a missing or damaged file is not tried again on each call.
    loaded_ = true;
    const auto path = file();
    if (path.empty()) return;
    std::ifstream in(path);
    if (!in) return;
    // A damaged file forgets who authorized: names are handed out once more, nothing else.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json list = parseBoundedJson(text);
    if (!list.is_array()) return;
    for (const auto& entry : list) {
      if (entry.is_string() && users_.size() < kMaxRememberedUsers) {
        users_.push_back(entry.get<std::string>());
      }
    }
  }

  void save() const {
    const auto path = file();
    if (path.empty()) return;
    // The list is written beside the real file and renamed over it, so a reader does not find a
    // half-written list. The inner block closes the stream before the rename. Failures are not
    // reported, and the list in memory still holds the user.
    const auto temporary = path.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::trunc);
      if (!out) return;
      out << Json(users_).dump();
      if (!out) return;
    }
    std::error_code ignored;
    std::filesystem::rename(temporary, path, ignored);
  }

  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<std::string> users_;
};

AuthorizedUsers& authorizedUsers() {
  static AuthorizedUsers users;
  return users;
}

// Hold this mutex for each access to lastRequestSlot(), which hands out a bare reference.
std::mutex& lastRequestMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<AppleIDRequest>& lastRequestSlot() {
  static std::optional<AppleIDRequest> request;
  return request;
}

bool requested(const AppleIDRequest& request, const char* scope) {
  return std::find(request.requestedScopes.begin(), request.requestedScopes.end(), scope) !=
         request.requestedScopes.end();
}

// Has a lasting effect: the user is recorded even when the request asks for neither scope, so a
// later request that does ask gets no name or email in its credential.
Authorization authorize(const AppleIDRequest& request, const ProviderAnswer& answer) {
  AppleIDCredential credential;
  credential.user = answer.text("user", kDefaultUser);
  const std::string email = answer.text("email", kDefaultEmail);
  const std::string givenName = answer.text("givenName", kDefaultGivenName);
  const std::string familyName = answer.text("familyName", kDefaultFamilyName);
  if (authorizedUsers().firstAuthorization(credential.user)) {
    if (requested(request, "email")) credential.email = email;
    if (requested(request, "fullName")) {
      credential.fullName = PersonNameComponents{givenName, familyName};
    }
  }
  // The token's claims are filled on each authorization, including the email and name that the
  // credential leaves out after the first.
  IdentityClaims claims;
  claims.issuer = "https://appleid.apple.com";
  claims.audience = Bundle::main()->bundleIdentifier().value_or("");
  claims.subject = credential.user;
  claims.email = email;
  claims.name = givenName + " " + familyName;
  claims.nonce = request.nonce.value_or("");
  credential.identityToken = unsignedIdentityToken(claims);
  // Without a code in the answer, each authorization gets a fresh random one.
  credential.authorizationCode = answer.text("authorizationCode", "c" + randomHex(16));
  return Authorization{std::move(credential)};
}

}  // namespace

void AuthorizationController::performRequests() {
  // With no request there is nothing to ask, and the delegate is not called.
  if (requests_.empty()) return;
  const AppleIDRequest request = requests_.front();
  {
    std::lock_guard lock(lastRequestMutex());
    lastRequestSlot() = request;
  }
  JSObject account = {{"user", kDefaultUser},
                      {"email", kDefaultEmail},
                      {"givenName", kDefaultGivenName},
                      {"familyName", kDefaultFamilyName}};
  // The controller must be owned by a shared_ptr when this runs; otherwise the weak pointer is
  // empty and the answer is dropped.
  std::weak_ptr<AuthorizationController> weak = weak_from_this();
  answerFromDevice(SheetProvider::kApple, std::move(account), "authorize", "cancel",
                   [weak, request](const ProviderAnswer& answer) {
                     auto self = weak.lock();
                     // The delegate is read when the answer arrives, not when the request starts.
                     // Returning here also skips authorize(), so an answer nobody hears does not
                     // use up the user's first authorization.
                     if (!self || !self->delegate) return;
                     const SystemError canceled = SystemError::withCode(
                         kAuthorizationErrorDomain, kAuthorizationErrorCanceled);
                     if (answer.outcome == "authorize") {
                       self->delegate->didCompleteWithAuthorization(authorize(request, answer));
                     } else if (answer.outcome == "fail") {
                       self->delegate->didCompleteWithError(failureOf(answer, canceled));
                     } else {
                       // Any outcome other than "authorize" and "fail" counts as a cancellation.
                       self->delegate->didCompleteWithError(canceled);
                     }
                   });
}

std::optional<AppleIDRequest> AuthorizationController::lastRequest() {
  std::lock_guard lock(lastRequestMutex());
  return lastRequestSlot();
}

void AuthorizationController::forgetAuthorizations() { authorizedUsers().forget(); }

}  // namespace platform
