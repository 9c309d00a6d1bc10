// The signed-in user as the client keeps it (profile, provider data, password flag, second factors
// and session tokens), and its persistence in the keychain under the service
// "firebase_auth_" + app ID, so the user survives a restart.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/keychain/keychain.h"
#include "service/token/token_state.h"
#include "service/types.h"

namespace service {

struct StoredUser {
  User profile;
  bool hasPassword = false;
  Json mfaInfo = Json::array();
  StoredTokens tokens;  // as last stored; the current user's live tokens are its token service's
};

// The user as JSON for the store, and back; nothing when the text is not a whole user record
// (including one nested deeper than `platform::kMaxJsonDepth`).
std::string encodeStoredUser(const StoredUser& user);
std::optional<StoredUser> decodeStoredUser(const std::string& text);

class UserStore {
 public:
  static constexpr const char* kAccount = "current_user";
  // Where a record that could not be read is kept, out of the way of the next start.
  static constexpr const char* kUnreadableAccount = "current_user.unreadable";

  UserStore(std::shared_ptr<platform::Keychain> keychain, const std::string& appId);

  // The stored user, or none; or why none could be restored from a store that holds one
  // (unreadable, or not a user).
  using Loaded = platform::Result<std::optional<StoredUser>, std::string>;
  Loaded load();
  // 17995 with the keychain's failure as the reason when the store cannot be written.
  Outcome<void> save(const StoredUser& user);
  Outcome<void> clear();

  const std::string& serviceName() const { return service_; }
  const std::shared_ptr<platform::Keychain>& keychain() const { return keychain_; }

 private:
  std::shared_ptr<platform::Keychain> keychain_;
  std::string service_;
};

}  // namespace service
