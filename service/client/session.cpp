/*
 * Keeps one current user and its token service in step with the user store. A writer checks the
 * user under the state lock, lets that lock go for the slow store call, then takes it again to
 * change memory and report. Reporting compares the user id and ID token with the pair last
 * reported, so an update that alters neither stays silent. Restoring at start is the exception: it
 * touches neither the store nor the listeners.
 */
#include "service/client/session.h"

#include <vector>

#include "service/client_log.h"

namespace service {

Session::Session(UserStore store, Hooks hooks)
    : store_(std::move(store)), hooks_(std::move(hooks)) {}

void Session::restore(StoredUser user) {
  std::lock_guard lock(stateMutex_);
  // Seeds the last reported pair with the restored user. Otherwise the first token refresh would
  // find no reported id and look like a change of user to the state listeners.
  notifiedUid_ = user.profile.uid;
  notifiedToken_ = user.tokens.accessToken;
  setCurrentLocked(std::move(user));
}

// --- Reading -----------------------------------------------------------------------------------

std::optional<User> Session::currentUser() const {
  std::lock_guard lock(stateMutex_);
  if (!current_) return std::nullopt;
  return current_->profile;
}

bool Session::isCurrent(const std::string& uid) const {
  std::lock_guard lock(stateMutex_);
  return current_ && current_->profile.uid == uid;
}

std::optional<StoredUser> Session::recordOf(const std::string& uid) const {
  std::lock_guard lock(stateMutex_);
  if (!current_ || current_->profile.uid != uid) return std::nullopt;
  return recordLocked();
}

std::shared_ptr<TokenService> Session::tokenService() const {
  std::lock_guard lock(stateMutex_);
  return currentTokens_;
}

// The id check and the read share one lock, so a caller working for one user cannot be handed the
// service of another who signed in meanwhile.
std::shared_ptr<TokenService> Session::tokenServiceOf(const std::string& uid) const {
  std::lock_guard lock(stateMutex_);
  if (!current_ || current_->profile.uid != uid) return nullptr;
  return currentTokens_;
}

std::optional<CurrentUserTokens> Session::currentUserTokens() const {
  std::lock_guard lock(stateMutex_);
  if (!current_ || !currentTokens_) return std::nullopt;
  return CurrentUserTokens{current_->profile.uid, currentTokens_->state().accessToken(),
                           currentTokens_->state().accessTokenExpiry()};
}

// --- Listeners ---------------------------------------------------------------------------------

Session::ListenerHandle Session::addStateListener(Listener listener) {
  return addListener(stateListeners_, std::move(listener));
}

Session::ListenerHandle Session::addTokenListener(Listener listener) {
  return addListener(tokenListeners_, std::move(listener));
}

Session::ListenerHandle Session::addListener(std::map<ListenerHandle, Listener>& listeners,
                                             Listener listener) {
  std::lock_guard lock(stateMutex_);
  const ListenerHandle handle = nextHandle_++;
  listeners[handle] = listener;
  std::optional<User> user;
  if (current_) user = current_->profile;
  // Posted while the lock is still held, so this first call is posted ahead of the call for a
  // change that comes after the registration.
  hooks_.postToMain([listener = std::move(listener), user = std::move(user)] { listener(user); });
  return handle;
}

// The caller holds the state lock. Without a current user all three values stay empty, so signing
// out counts as a change of both id and token, and both lists are told.
void Session::notifyChangesLocked() {
  std::optional<std::string> uid;
  std::optional<std::string> token;
  std::optional<User> user;
  if (current_ && currentTokens_) {
    uid = current_->profile.uid;
    token = currentTokens_->state().accessToken();
    user = current_->profile;
  }
  const bool userChanged = uid != notifiedUid_;
  const bool tokenChanged = token != notifiedToken_;
  // Remembered before the early return below, so a change that happened with no listeners is not
  // reported later as new.
  notifiedUid_ = uid;
  notifiedToken_ = token;
  // Skipped at sign-out, where the token did change but there is no new one.
  if (tokenChanged && token && hooks_.tokenChanged) hooks_.tokenChanged();
  // The listeners are copied, since the posted work runs without the lock while the maps may be
  // changing. State listeners are called before token listeners.
  std::vector<Listener> listeners;
  if (userChanged) {
    for (const auto& [handle, listener] : stateListeners_) listeners.push_back(listener);
  }
  if (tokenChanged) {
    for (const auto& [handle, listener] : tokenListeners_) listeners.push_back(listener);
  }
  if (listeners.empty()) return;
  hooks_.postToMain([listeners = std::move(listeners), user = std::move(user)] {
    for (const auto& listener : listeners) listener(user);
  });
}

// --- Changes -----------------------------------------------------------------------------------

void Session::setCurrentLocked(std::optional<StoredUser> user) {
  if (!user) {
    current_.reset();
    currentTokens_.reset();
    return;
  }
  // The service is made first because the next line moves `user` away, and its id and tokens are
  // needed here.
  currentTokens_ = hooks_.makeTokenService(user->profile.uid, user->tokens);
  current_ = std::move(user);
}

// Needs a current user, and the state lock held. The token service may have refreshed since the
// record was made, so its snapshot replaces the tokens kept in the record.
StoredUser Session::recordLocked() const {
  StoredUser record = *current_;
  if (currentTokens_) record.tokens = currentTokens_->state().snapshot();
  return record;
}

Outcome<void> Session::adopt(StoredUser user) {
  std::lock_guard persist(persistMutex_);
  // A failed save returns before memory is touched, so the previous user stays current.
  if (auto saved = store_.save(user); !saved) return saved;
  std::lock_guard lock(stateMutex_);
  setCurrentLocked(std::move(user));
  notifyChangesLocked();
  return Outcome<void>::success();
}

Outcome<void> Session::modify(const std::string& uid,
                              const std::function<void(StoredUser&)>& change) {
  std::lock_guard persist(persistMutex_);
  StoredUser updated;
  {
    std::lock_guard lock(stateMutex_);
    // A user who is no longer current is no error: `change` is not run and nothing is stored.
    if (!current_ || current_->profile.uid != uid) return Outcome<void>::success();
    updated = recordLocked();
  }
  // Kept to tell whether `change` brought new tokens. If it did not, the live ones are left alone,
  // as they may have been refreshed while the store was being written.
  const StoredTokens tokensBefore = updated.tokens;
  change(updated);
  if (auto saved = store_.save(updated); !saved) return saved;
  std::lock_guard lock(stateMutex_);
  // Checked again because the state lock was released during the store call.
  if (current_ && current_->profile.uid == uid) {
    // New tokens from a reply replace the live ones of the token service.
    if (updated.tokens != tokensBefore && currentTokens_) {
      currentTokens_->state().replace(updated.tokens);
    }
    current_ = std::move(updated);
    notifyChangesLocked();
  }
  return Outcome<void>::success();
}

Outcome<void> Session::tokensChanged(TokenService& service) {
  std::lock_guard persist(persistMutex_);
  StoredUser record;
  {
    // Compared by object and not by user id: when the same user signs in again a new service is
    // made, and a late refresh of the old one must not overwrite its tokens.
    std::lock_guard lock(stateMutex_);
    // A user who is no longer current keeps its new tokens to itself.
    if (currentTokens_.get() != &service) return Outcome<void>::success();
    record = recordLocked();
  }
  auto saved = store_.save(record);
  std::lock_guard lock(stateMutex_);
  if (currentTokens_.get() == &service) {
    current_->tokens = record.tokens;
    notifyChangesLocked();
  }
  return saved;
}

Outcome<void> Session::signOut() {
  std::lock_guard persist(persistMutex_);
  {
    std::lock_guard lock(stateMutex_);
    if (!current_) return Outcome<void>::success();
  }
  // Here a store that cannot be cleared stops the sign-out and the user stays current, unlike in
  // `forget`.
  if (auto cleared = store_.clear(); !cleared) return cleared;
  std::lock_guard lock(stateMutex_);
  setCurrentLocked(std::nullopt);
  notifyChangesLocked();
  return Outcome<void>::success();
}

void Session::signOutIfCurrent(const std::string& uid) {
  // A user who is not current counts as success in `forget`, so only a real store failure reaches
  // the log.
  if (!forget(uid)) {
    logClient("", "The signed-out user could not be removed from the keychain.",
              platform::logging::Level::kError);
  }
}

Outcome<void> Session::forget(const std::string& uid) {
  std::lock_guard persist(persistMutex_);
  {
    std::lock_guard lock(stateMutex_);
    if (!current_ || current_->profile.uid != uid) return Outcome<void>::success();
  }
  auto cleared = store_.clear();
  std::lock_guard lock(stateMutex_);
  // Done whatever the store answered, because the account is gone at the service; the store's
  // failure is still returned to the caller.
  setCurrentLocked(std::nullopt);
  notifyChangesLocked();
  return cleared;
}

}  // namespace service
