// The client's session: the signed-in user with its token service, and the two listeners' lists
// that hear of it. Every change is written to the user store first and made current after, and
// writers hold the store's lock across both, so the store and memory change in the same order;
// readers take only the state's lock. Listener calls are posted to the main queue, each with the
// user as it was when the change happened.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/client/auth_client.h"
#include "service/client/user_store.h"
#include "service/token/token_auto_refresh.h"
#include "service/token/token_service.h"
#include "service/types.h"

namespace service {

class Session {
 public:
  using Listener = AuthClient::Listener;
  using ListenerHandle = AuthClient::ListenerHandle;

  struct Hooks {
    // The token service of a user who becomes current.
    std::function<std::shared_ptr<TokenService>(const std::string& uid, StoredTokens tokens)>
        makeTokenService;
    // Runs `work` on the main queue while the client lives.
    std::function<void(std::function<void()>)> postToMain;
    // The current user's ID token has changed to a new one. Called with the state's lock held:
    // it may only post work.
    std::function<void()> tokenChanged;
  };

  Session(UserStore store, Hooks hooks);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The user kept in the store, read once at start (see `UserStore::load`).
  UserStore::Loaded load() { return store_.load(); }
  // Makes the user restored from the store current; the listeners hear of it when they register.
  void restore(StoredUser user);

  std::optional<User> currentUser() const;
  bool isCurrent(const std::string& uid) const;
  // The record of `uid`, with its live tokens, while it is the current user.
  std::optional<StoredUser> recordOf(const std::string& uid) const;
  // The token service of the current user (of `uid` only, when given); null without one.
  std::shared_ptr<TokenService> tokenService() const;
  std::shared_ptr<TokenService> tokenServiceOf(const std::string& uid) const;
  std::optional<CurrentUserTokens> currentUserTokens() const;

  // Each listener is called soon with the current user, then on every change of it (state) or of
  // its ID token (token).
  ListenerHandle addStateListener(Listener listener);
  ListenerHandle addTokenListener(Listener listener);

  // Makes `user` the current user: stores it, then reports the change.
  Outcome<void> adopt(StoredUser user);
  // Changes the kept user `uid` (when it is still current) and stores it; reports any change.
  Outcome<void> modify(const std::string& uid, const std::function<void(StoredUser&)>& change);
  // A refresh of `service` changed its tokens: stores and reports them while it is current. The
  // new tokens are used (and reported) even when they could not be stored.
  Outcome<void> tokensChanged(TokenService& service);
  Outcome<void> signOut();
  // Signs `uid` out when it is current; a store that cannot be cleared is only logged.
  void signOutIfCurrent(const std::string& uid);
  // Forgets `uid` (gone at the service) when it is current: clears the store and signs it out.
  Outcome<void> forget(const std::string& uid);

  const UserStore& store() const { return store_; }

 private:
  ListenerHandle addListener(std::map<ListenerHandle, Listener>& listeners, Listener listener);
  // Replaces the current user (and its token service); nothing is reported.
  void setCurrentLocked(std::optional<StoredUser> user);
  StoredUser recordLocked() const;
  void notifyChangesLocked();

  UserStore store_;
  const Hooks hooks_;

  std::mutex persistMutex_;  // held by writers across store and memory; taken first
  mutable std::mutex stateMutex_;
  std::optional<StoredUser> current_;
  std::shared_ptr<TokenService> currentTokens_;  // set exactly when `current_` is
  std::optional<std::string> notifiedUid_;
  std::optional<std::string> notifiedToken_;
  ListenerHandle nextHandle_ = 1;
  std::map<ListenerHandle, Listener> stateListeners_;
  std::map<ListenerHandle, Listener> tokenListeners_;
};

}  // namespace service
