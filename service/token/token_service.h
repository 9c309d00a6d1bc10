// The token service of one signed-in user: hands out the current ID token, renewing it through the
// token call when it is due or when the caller forces it. Renewals of the same stored ID token are
// merged, so any number of concurrent callers cause one token call and all of them receive the
// same token or the same error. A new token that would itself expire within the margin is renewed
// once more. Changes are handed to the client (which persists and reports them) before callers
// hear of them; a failure that ends the session applies the invalid-token rule.
//
// Everything runs on the client's work queue; the entry points may be called from any thread and
// complete on the work queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/asio.h"
#include "service/token/token_call.h"
#include "service/token/token_clock.h"
#include "service/token/token_state.h"
#include "service/types.h"

namespace service {

struct FetchedToken {
  std::string token;
  bool tokensChanged = false;  // the stored tokens changed on the way
};

// Merges concurrent refreshes keyed by the ID token they replace. Used on the work queue only.
class RefreshCoordinator {
 public:
  using Waiter = Completion<FetchedToken>;

  // Adds `waiter` to the refresh for `key`. True when none was running: the caller starts it.
  bool join(const std::string& key, Waiter waiter);
  // Ends the refresh for `key`: forgets it, then hands `outcome` to each of its waiters in order.
  void finish(const std::string& key, const Outcome<FetchedToken>& outcome);
  bool isRunning(const std::string& key) const { return refreshes_.contains(key); }

 private:
  std::unordered_map<std::string, std::vector<Waiter>> refreshes_;
};

class TokenService : public std::enable_shared_from_this<TokenService> {
 public:
  struct Hooks {
    TokenCall call;
    Clock clock = systemClock();
    // After a refresh changed the stored tokens of `service`, before its callers hear of it: the
    // client stores the user and reports the change when the user is its current user. An error
    // returned (the store failed) becomes the outcome of the refresh, although the new tokens are
    // kept.
    std::function<Outcome<void>(TokenService& service)> tokensChanged;
    // The invalid-token rule's sign-out, given the user's identifier.
    std::function<void(const std::string& uid)> signOutIfCurrent;
  };

  static std::shared_ptr<TokenService> create(std::string uid, StoredTokens tokens,
                                              platform::asio::any_io_executor workQueue,
                                              Hooks hooks);

  const std::string& uid() const { return uid_; }
  TokenState& state() { return state_; }
  const TokenState& state() const { return state_; }

  // The stored ID token when it is valid now (from any thread; writes the check's debug line).
  std::optional<std::string> validAccessToken() const;

  // The current ID token: the stored one while it is valid and `forceRefresh` is false, else a
  // renewed one.
  void fetchAccessToken(bool forceRefresh, Completion<FetchedToken> done);
  // The current ID token decoded into its token result (malformed-token error 18000 when it
  // cannot be decoded).
  void fetchTokenResult(bool forceRefresh, Completion<AuthTokenResult> done);

  // `token` decoded into its token result, with the debug line of its expiry.
  Outcome<AuthTokenResult> tokenResultOf(const std::string& token) const;

 private:
  TokenService(std::string uid, StoredTokens tokens, platform::asio::any_io_executor workQueue,
               Hooks hooks);

  void fetchOnWorkQueue(bool forceRefresh, Completion<FetchedToken> done);
  // One token call; with `retryAllowed`, a new token expiring within the margin is renewed once
  // more and that outcome counts instead.
  void refresh(bool retryAllowed, Completion<FetchedToken> done);
  void adoptReply(const TokenReply& reply, bool retryAllowed, Completion<FetchedToken> done);
  void finishRefresh(const std::string& key, Outcome<FetchedToken> outcome);

  const std::string uid_;
  TokenState state_;
  platform::asio::any_io_executor workQueue_;
  Hooks hooks_;
  RefreshCoordinator coordinator_;
};

}  // namespace service
