/*
 * Answers token requests from the stored state or through a merged refresh. A request hops to the
 * work queue, where a valid stored token completes it at once; otherwise it joins the refresh
 * keyed by the current token. The reply is adopted into the state, then the change hook and the
 * invalid-token rule run, and the waiters are answered last. The state, hooks and coordinator are
 * shared by these steps, and the pending callbacks hold the service alive until they finish.
 */
#include "service/token/token_service.h"

#include "service/client_log.h"
#include "service/token/id_token.h"
#include "service/token/invalid_token_rule.h"
#include "service/token/token_errors.h"

namespace service {

namespace asio = platform::asio;

bool RefreshCoordinator::join(const std::string& key, Waiter waiter) {
  // `try_emplace` leaves an existing entry alone, so `started` is true just for the first waiter
  // of a key, the one whose caller must start the refresh.
  auto [entry, started] = refreshes_.try_emplace(key);
  entry->second.push_back(std::move(waiter));
  return started;
}

void RefreshCoordinator::finish(const std::string& key, const Outcome<FetchedToken>& outcome) {
  const auto entry = refreshes_.find(key);
  if (entry == refreshes_.end()) return;
  // Forgotten first: a waiter that asks again starts a new refresh.
  std::vector<Waiter> waiters = std::move(entry->second);
  refreshes_.erase(entry);
  for (auto& waiter : waiters) {
    // An empty waiter is skipped, since calling an empty `std::function` throws.
    if (waiter) waiter(outcome);
  }
}

std::shared_ptr<TokenService> TokenService::create(std::string uid, StoredTokens tokens,
                                                   asio::any_io_executor workQueue, Hooks hooks) {
  // The constructor is private, which rules out `make_shared`; the shared owner made here is what
  // `shared_from_this` relies on.
  return std::shared_ptr<TokenService>(
      new TokenService(std::move(uid), std::move(tokens), std::move(workQueue), std::move(hooks)));
}

TokenService::TokenService(std::string uid, StoredTokens tokens, asio::any_io_executor workQueue,
                           Hooks hooks)
    : uid_(std::move(uid)),
      state_(std::move(tokens)),
      workQueue_(std::move(workQueue)),
      hooks_(std::move(hooks)) {
  if (!hooks_.clock) hooks_.clock = systemClock();
}

void TokenService::fetchAccessToken(bool forceRefresh, Completion<FetchedToken> done) {
  // `dispatch` may run the work at once when the caller is already on the work queue, so `done`
  // can be called before this function returns.
  asio::dispatch(workQueue_, [self = shared_from_this(), forceRefresh, done = std::move(done)] {
    self->fetchOnWorkQueue(forceRefresh, std::move(done));
  });
}

std::optional<std::string> TokenService::validAccessToken() const {
  if (!hasValidAccessToken(state_.accessTokenExpiry(), hooks_.clock())) return std::nullopt;
  return state_.accessToken();
}

Outcome<AuthTokenResult> TokenService::tokenResultOf(const std::string& token) const {
  auto result = decodeIdToken(token);
  if (result) {
    logClientDebug("I-AUT000102",
                   "Decoded ID token. Expiration date: " +
                       formatLogDate(timeFromSecondsSince1970(result->expirationDate)) +
                       ", current date: " + formatLogDate(hooks_.clock()));
  }
  return result;
}

void TokenService::fetchTokenResult(bool forceRefresh, Completion<AuthTokenResult> done) {
  fetchAccessToken(forceRefresh, [self = shared_from_this(),
                                  done = std::move(done)](Outcome<FetchedToken> fetched) {
    if (!fetched) {
      done(Outcome<AuthTokenResult>::failure(fetched.error()));
      return;
    }
    done(self->tokenResultOf(fetched->token));
  });
}

void TokenService::fetchOnWorkQueue(bool forceRefresh, Completion<FetchedToken> done) {
  if (!forceRefresh) {
    if (auto token = validAccessToken()) {
      done(Outcome<FetchedToken>::success({std::move(*token), false}));
      return;
    }
  }
  logClientDebug("I-AUT000103", "Fetching new token from backend.");
  // Copied before the refresh starts, because adopting the reply replaces the stored token, and
  // the waiters can be found again only under the old one.
  const std::string key = state_.accessToken();
  // A forced request joins too: it skips the validity check, not the merging.
  if (!coordinator_.join(key, std::move(done))) return;  // joins the running refresh
  refresh(/*retryAllowed=*/true, [self = shared_from_this(), key](Outcome<FetchedToken> outcome) {
    self->finishRefresh(key, std::move(outcome));
  });
}

void TokenService::refresh(bool retryAllowed, Completion<FetchedToken> done) {
  if (!hooks_.call) {
    done(Outcome<FetchedToken>::failure(internalTokenError()));
    return;
  }
  hooks_.call(state_.refreshToken(), [self = shared_from_this(), retryAllowed,
                                      done = std::move(done)](Outcome<TokenReply> reply) mutable {
    // The reply may arrive on another thread; hopping back keeps state changes and the coordinator
    // on the work queue.
    asio::dispatch(self->workQueue_, [self, retryAllowed, done = std::move(done),
                                      reply = std::move(reply)]() mutable {
      if (!reply) {
        done(Outcome<FetchedToken>::failure(reply.error()));
        return;
      }
      self->adoptReply(*reply, retryAllowed, std::move(done));
    });
  });
}

void TokenService::adoptReply(const TokenReply& reply, bool retryAllowed,
                              Completion<FetchedToken> done) {
  // Read once, so the margin check, the new expiry and the log line agree on the same instant.
  const TimePoint receivedAt = hooks_.clock();
  bool changed = false;
  // When the reply repeats the stored token, its expiry estimate stays as it was.
  if (reply.accessToken != state_.accessToken()) {
    // A new token that is about to expire already is renewed once more; a token that cannot be
    // decoded is stored without this check.
    if (const auto decoded = decodeIdToken(reply.accessToken); decoded && retryAllowed) {
      const double secondsLeft = decoded->expirationDate - secondsSince1970(receivedAt);
      // With 250 seconds left the token is renewed again, with 400 it is kept. The second call
      // passes false, so a short-lived reply cannot cause an endless loop.
      if (secondsLeft <= static_cast<double>(kTokenExpiryMargin.count())) {
        refresh(/*retryAllowed=*/false, std::move(done));
        return;
      }
    }
    // Stays empty when the lifetime is absent or unreadable; the token is still handed out now,
    // but the next request finds it not valid and renews it.
    std::optional<TimePoint> expiry;
    if (const auto lifetime = reply.expiresIn ? parseExpiresIn(*reply.expiresIn) : std::nullopt) {
      expiry = timeFromSecondsSince1970(secondsSince1970(receivedAt) + *lifetime);
    }
    state_.setAccessToken(reply.accessToken);
    state_.setAccessTokenExpiry(expiry);
    logClientDebug("I-AUT000104",
                   "Updated access token. Estimated expiration date: " + formatExpiry(expiry) +
                       ", current date: " + formatLogDate(receivedAt));
    changed = true;
  }
  if (reply.refreshToken && reply.refreshToken != state_.refreshToken()) {
    state_.setRefreshToken(reply.refreshToken);
    changed = true;
  }
  done(Outcome<FetchedToken>::success({state_.accessToken(), changed}));
}

void TokenService::finishRefresh(const std::string& key, Outcome<FetchedToken> outcome) {
  // A failed store replaces the outcome before the rule below looks at it, so that error is judged
  // like one from the token call.
  if (outcome && outcome->tokensChanged && hooks_.tokensChanged) {
    if (auto stored = hooks_.tokensChanged(*this); !stored) {
      outcome = Outcome<FetchedToken>::failure(std::move(stored).error());
    }
  }
  if (!outcome) applyInvalidTokenRule(outcome.error(), uid_, hooks_.signOutIfCurrent);
  // Comes last, so waiters see the final outcome, and one that asks again meets the updated state.
  coordinator_.finish(key, outcome);
}

}  // namespace service
