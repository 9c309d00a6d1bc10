// The account operations of `service::Auth`: mails with out-of-band codes, password resets,
// action codes, sign-in methods, profile, email and password changes, reload, unlink, deletion
// and the revocation of an authorization code.
#include <algorithm>

#include "service/auth.h"
#include "service/errors.h"
#include "service/json_fields.h"

namespace service {
namespace {

using SystemClock = std::chrono::system_clock;

}  // namespace

// --- Shared steps ------------------------------------------------------------------------------

std::optional<Error> Auth::modifyCurrent(const std::string& uid,
                                         const std::function<void(StoredUser&)>& change) {
  // Held from the read to the final assignment, so two changes cannot both start from the same
  // record and lose one another's result. `stateMutex_` is taken second and just briefly, leaving
  // the state readable while `change` and the store run.
  std::lock_guard persist(persistMutex_);
  StoredUser updated;
  {
    std::lock_guard lock(stateMutex_);
    // Another account, or none, is not an error here: `change` is not called and nothing is saved.
    // A caller that must tell this apart has to note whether its change ran, as `unlink` does.
    if (!current_ || current_->profile.uid != uid) return std::nullopt;
    updated = recordLocked();
  }
  const StoredTokens tokensBefore = updated.tokens;
  change(updated);
  // Saving comes before the live state is touched, so after a failed save memory still holds the
  // old record.
  if (auto error = store_.save(updated)) return error;
  std::lock_guard lock(stateMutex_);
  // Asked again because `stateMutex_` was released during the save, and the current account may
  // have been replaced meanwhile.
  if (current_ && current_->profile.uid == uid) {
    // New tokens from a reply replace the live ones of the token service.
    if (updated.tokens != tokensBefore && currentTokens_) {
      // Done only when `change` altered the tokens, so a plain profile change leaves the token
      // service alone. It has to precede the move of `updated` below.
      currentTokens_->state().replace(updated.tokens);
    }
    current_ = std::move(updated);
    notifyChangesLocked();
  }
  return std::nullopt;
}

// Takes over tokens that came with a reply. Both must be present and non-empty; otherwise the old
// pair stays and no error is returned, since a reply without new tokens is normal here.
std::optional<Error> Auth::adoptReplyTokens(const std::string& uid, const Json& reply) {
  const auto idToken = nonEmptyStringField(reply, "idToken");
  const auto refreshToken = nonEmptyStringField(reply, "refreshToken");
  if (!idToken || !refreshToken) return std::nullopt;
  // Stays empty when the reply has no lifetime or one that `lifetimeOf` cannot read; the tokens
  // are adopted all the same. A lifetime of 3600 seconds gives an expiry one hour after `now()`.
  std::optional<SystemClock::time_point> expiry;
  if (const auto it = reply.find("expiresIn"); it != reply.end()) {
    if (const auto lifetime = lifetimeOf(*it)) expiry = now() + *lifetime;
  }
  return modifyCurrent(uid, [&](StoredUser& user) {
    user.tokens = {*idToken, expiry, *refreshToken};
  });
}

// The common path of requests made in the name of the current account: check that `uid` is still
// current, obtain its token, build the request with it, send it. An empty `uid`, passed by callers
// that found nobody signed in, ends in `kNullUser` when there is still no current account.
// Failures of the token step reach `done` without a request being sent.
void Auth::sendWithToken(const std::string& uid,
                         std::function<ServiceRequest(const std::string& idToken)> build,
                         Completion<Json> done) {
  {
    std::lock_guard lock(stateMutex_);
    if (!current_ || current_->profile.uid != uid) {
      return done(Outcome<Json>::failure(authError(AuthErrorCode::kNullUser)));
    }
  }
  accessToken(false, [this, uid, build = std::move(build),
                      done = std::move(done)](Outcome<std::string> token) mutable {
    if (!token.value) return done(Outcome<Json>::failure(*token.error));
    // `build` runs only now, because the ID token has to be part of the request it makes.
    backend_->send(build(*token.value), {},
                   [this, uid, done = std::move(done)](Outcome<Json> reply) mutable {
                     // The rule sees a failed reply before the caller does, so whatever it changes
                     // for `uid` is already in place when `done` runs.
                     if (reply.error) applyInvalidTokenRule(uid, *reply.error);
                     done(std::move(reply));
                   });
  });
}

// Fetches the account's record and merges it into the kept one through `modifyCurrent`, which
// saves it. `done` gets no error as well when the account stopped being current before the merge,
// as `modifyCurrent` then does nothing. The tokens are not part of the merge.
void Auth::reloadOnQueue(const std::string& uid, Done done) {
  sendWithToken(uid, getAccountInfoRequest,
                [this, uid, done = std::move(done)](Outcome<Json> reply) mutable {
                  if (!reply.value) return done(reply.error);
                  auto record = accountRecordOf(*reply.value);
                  if (!record.value) return done(record.error);
                  done(modifyCurrent(uid, [&](StoredUser& user) {
                    // These two values are carried over from the kept profile, so they must be
                    // read before the fetched profile overwrites it.
                    const bool anonymous = user.profile.isAnonymous;
                    const auto tenantId = user.profile.tenantId;
                    user.profile = std::move(record.value->profile);
                    user.profile.isAnonymous = anonymous;
                    user.profile.tenantId = tenantId;
                    user.hasPassword = record.value->hasPassword;
                    user.mfaInfo = std::move(record.value->mfaInfo);
                  }));
                });
}

// --- Mails and codes ---------------------------------------------------------------------------

void Auth::sendOobCode(OobCodeRequest request, bool protectedStep, ErrorCompletion completion) {
  // Read when the method is called, not when the queued step runs, so a tenant set in between does
  // not affect this request.
  const Tenant t = tenant();
  queue_->post([this, request = std::move(request), protectedStep, t,
                completion = std::move(completion)]() mutable {
    auto finish = [this, completion](Outcome<Json> reply) {
      deliverError(completion, reply.error);
    };
    // A protected step sends no ID token: its request is built from the fields that
    // `sendProtected` hands over. The other kind identifies the account by its token.
    if (protectedStep) {
      sendProtected(
          [request, t](const RecaptchaFields& fields) {
            return oobCodeRequest(request, fields, t);
          },
          "getOobCode", t, std::move(finish));
      return;
    }
    // Stays empty when nobody is signed in; `sendWithToken` then answers with `kNullUser`.
    std::string uid;
    {
      std::lock_guard lock(stateMutex_);
      if (current_) uid = current_->profile.uid;
    }
    sendWithToken(
        uid,
        [request, t](const std::string& idToken) mutable {
          // The token goes into the lambda's own copy of the request, which is why the lambda is
          // mutable.
          request.idToken = idToken;
          return oobCodeRequest(request, {}, t);
        },
        std::move(finish));
  });
}

void Auth::sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                          ErrorCompletion completion) {
  sendOobCode({"EMAIL_SIGNIN", email, std::nullopt, std::nullopt, settings}, true,
              std::move(completion));
}

void Auth::sendPasswordReset(const std::string& email,
                             const std::optional<ActionCodeSettings>& settings,
                             ErrorCompletion completion) {
  sendOobCode({"PASSWORD_RESET", email, std::nullopt, std::nullopt, settings}, true,
              std::move(completion));
}

void Auth::sendEmailVerification(const User&, const std::optional<ActionCodeSettings>& settings,
                                 ErrorCompletion completion) {
  // No address is given: the account is the one current when the queued step runs, and its ID
  // token names it to the service.
  sendOobCode({"VERIFY_EMAIL", std::nullopt, std::nullopt, std::nullopt, settings}, false,
              std::move(completion));
}

void Auth::verifyBeforeUpdateEmail(const User&, const std::string& email,
                                   const std::optional<ActionCodeSettings>& settings,
                                   ErrorCompletion completion) {
  // The new address goes into the fourth field, not the second, where the sign-in link and
  // password reset calls put theirs.
  sendOobCode({"VERIFY_AND_CHANGE_EMAIL", std::nullopt, std::nullopt, email, settings}, false,
              std::move(completion));
}

void Auth::confirmPasswordReset(const std::string& code, const std::string& newPassword,
                                ErrorCompletion completion) {
  const Tenant t = tenant();
  queue_->post([this, code, newPassword, t, completion = std::move(completion)]() mutable {
    // Needs no signed-in account: the out-of-band code takes the place of an ID token, so this
    // goes straight to the backend.
    backend_->send(
        resetPasswordRequest(code, newPassword, t), {},
        [this, completion](Outcome<Json> reply) { deliverError(completion, reply.error); });
  });
}

void Auth::applyActionCode(const std::string& code, ErrorCompletion completion) {
  const Tenant t = tenant();
  queue_->post([this, code, t, completion = std::move(completion)]() mutable {
    // Uses the account change request with nothing but the code set; neither an ID token nor a new
    // value goes along.
    AccountChange change;
    change.oobCode = code;
    backend_->send(setAccountInfoRequest(change, t), {}, [this, completion](Outcome<Json> reply) {
      deliverError(completion, reply.error);
    });
  });
}

void Auth::fetchSignInMethods(const std::string& email,
                              Completion<std::vector<std::string>> completion) {
  const Tenant t = tenant();
  queue_->post([this, email, t, completion = std::move(completion)]() mutable {
    backend_->send(createAuthUriRequest(email, t), {}, [this, completion](Outcome<Json> reply) {
      using Methods = Outcome<std::vector<std::string>>;
      if (!reply.value) return deliver(completion, Methods::failure(*reply.error));
      deliver(completion, Methods::success(signInMethodsOf(*reply.value)));
    });
  });
}

void Auth::revokeToken(const std::string& authorizationCode, ErrorCompletion completion) {
  // Read before posting, unlike in `sendOobCode`. If another account becomes current before the
  // step runs, `sendWithToken` refuses with `kNullUser` instead of using that account's token.
  std::string uid;
  {
    std::lock_guard lock(stateMutex_);
    if (current_) uid = current_->profile.uid;
  }
  queue_->post([this, uid, authorizationCode, completion = std::move(completion)]() mutable {
    sendWithToken(
        uid,
        [authorizationCode](const std::string& idToken) {
          return revokeTokenRequest(authorizationCode, idToken);
        },
        [this, completion](Outcome<Json> reply) { deliverError(completion, reply.error); });
  });
}

// --- Changes of the account --------------------------------------------------------------------

void Auth::updateAccount(const User& user, AccountChange change,
                         std::function<void(const std::string& uid, Done)> afterwards,
                         ErrorCompletion completion) {
  // The steps run one after another, each started by the completion of the one before: reload,
  // send the change, adopt the reply's tokens, run `afterwards`. The first error ends the chain
  // and is delivered. Only the user's ID is kept, so the data in the caller's `User` plays no
  // part.
  const Tenant t = tenant();
  queue_->post([this, uid = user.uid, change = std::move(change),
                afterwards = std::move(afterwards), t,
                completion = std::move(completion)]() mutable {
    reloadOnQueue(uid, [this, uid, change = std::move(change), afterwards = std::move(afterwards),
                        t, completion](std::optional<Error> reloaded) mutable {
      // A failed reload stops here, before anything has been changed at the service.
      if (reloaded) return deliverError(completion, reloaded);
      // The token again: it may have been refreshed (and reported) meanwhile.
      sendWithToken(
          uid,
          [change = std::move(change), t](const std::string& idToken) mutable {
            change.idToken = idToken;
            return setAccountInfoRequest(change, t);
          },
          [this, uid, afterwards = std::move(afterwards), completion](Outcome<Json> reply) {
            if (!reply.value) return deliverError(completion, reply.error);
            // Comes before `afterwards`, so that a reload started there already works with the
            // tokens the change brought.
            if (auto error = adoptReplyTokens(uid, *reply.value)) {
              return deliverError(completion, error);
            }
            afterwards(uid, [this, completion](std::optional<Error> error) {
              deliverError(completion, std::move(error));
            });
          });
    });
  });
}

// The second reload brings the changed values into the kept record, so callers such as
// `updateEmail` do not write them locally.
void Auth::updateAccountThenReload(const User& user, AccountChange change,
                                   ErrorCompletion completion) {
  updateAccount(
      user, std::move(change),
      [this](const std::string& uid, Done done) { reloadOnQueue(uid, std::move(done)); },
      std::move(completion));
}

void Auth::updateEmail(const User& user, const std::string& email, ErrorCompletion completion) {
  AccountChange change;
  change.email = email;
  updateAccountThenReload(user, std::move(change), std::move(completion));
}

void Auth::updatePassword(const User& user, const std::string& password,
                          ErrorCompletion completion) {
  AccountChange change;
  change.password = password;
  updateAccountThenReload(user, std::move(change), std::move(completion));
}

void Auth::updateProfile(const User& user, const ProfileChange& change,
                         ErrorCompletion completion) {
  // An empty change succeeds at once, without a request and without the reload that
  // `updateAccount` begins with.
  if (change.empty()) return deliverError(completion, std::nullopt);
  AccountChange request;
  request.displayName = change.displayName;
  if (change.photoUrl) request.photoUrl = *change.photoUrl;
  updateAccount(
      user, std::move(request),
      [this, change](const std::string& uid, Done done) {
        // Writes the submitted values into the kept profile instead of reloading once more. Fields
        // the change leaves unset keep what the first reload brought.
        done(modifyCurrent(uid, [&](StoredUser& kept) {
          if (change.displayName) kept.profile.displayName = change.displayName;
          if (change.photoUrl) kept.profile.photoUrl = *change.photoUrl;
        }));
      },
      std::move(completion));
}

void Auth::reload(const User& user, ErrorCompletion completion) {
  queue_->post([this, uid = user.uid, completion = std::move(completion)]() mutable {
    reloadOnQueue(uid, [this, completion](std::optional<Error> error) {
      deliverError(completion, std::move(error));
    });
  });
}

void Auth::unlink(const User& user, const std::string& providerId, Completion<User> completion) {
  {
    std::lock_guard lock(stateMutex_);
    // Tested before anything is queued. No current account, or one with another ID, counts as not
    // linked and gives `kNoSuchProvider` too.
    const bool linked =
        current_ && current_->profile.uid == user.uid &&
        std::any_of(current_->profile.providerData.begin(), current_->profile.providerData.end(),
                    [&](const UserInfo& info) { return info.providerId == providerId; });
    if (!linked) {
      return deliver(completion, Outcome<User>::failure(authError(AuthErrorCode::kNoSuchProvider)));
    }
  }
  const Tenant t = tenant();
  queue_->post([this, uid = user.uid, providerId, t, completion = std::move(completion)]() mutable {
    sendWithToken(
        uid,
        [providerId, t](const std::string& idToken) {
          AccountChange change;
          change.idToken = idToken;
          change.deleteProvider = {providerId};
          return setAccountInfoRequest(change, t);
        },
        [this, uid, providerId, completion](Outcome<Json> reply) {
          if (!reply.value) return deliver(completion, Outcome<User>::failure(*reply.error));
          // Filled inside the change, so it doubles as the sign that the change ran. It stays
          // empty when the account is no longer current, which becomes `kNullUser` below.
          std::optional<User> updated;
          auto error = modifyCurrent(uid, [&](StoredUser& kept) {
            auto& providers = kept.profile.providerData;
            std::erase_if(providers,
                          [&](const UserInfo& info) { return info.providerId == providerId; });
            // These two providers also leave traces outside the provider list, which would
            // otherwise still show a password or phone number after the unlinking.
            if (providerId == "password") kept.hasPassword = false;
            if (providerId == "phone") kept.profile.phoneNumber.reset();
            updated = kept.profile;
          });
          // Skipped when saving the removal failed, so the first error is the one delivered.
          if (!error) error = adoptReplyTokens(uid, *reply.value);
          if (error) return deliver(completion, Outcome<User>::failure(*error));
          if (!updated) {
            return deliver(completion, Outcome<User>::failure(authError(AuthErrorCode::kNullUser)));
          }
          deliver(completion, Outcome<User>::success(*updated));
        });
  });
}

void Auth::deleteUser(const User& user, ErrorCompletion completion) {
  queue_->post([this, uid = user.uid, completion = std::move(completion)]() mutable {
    sendWithToken(
        uid, [uid](const std::string& idToken) { return deleteAccountRequest(idToken, uid); },
        [this, uid, completion](Outcome<Json> reply) {
          // The local account is dropped only after the service confirmed the deletion; on failure
          // it stays signed in.
          if (!reply.value) return deliverError(completion, reply.error);
          std::optional<Error> error;
          {
            // Held across clearing the store and resetting the state, so that `modifyCurrent`
            // cannot save the deleted account again in between.
            std::lock_guard persist(persistMutex_);
            bool isCurrent = false;
            {
              std::lock_guard lock(stateMutex_);
              // If another account has become current meanwhile, neither the store nor the state
              // is touched, and the deletion still counts as done.
              isCurrent = current_ && current_->profile.uid == uid;
            }
            if (isCurrent) {
              error = store_.clear();
              std::lock_guard lock(stateMutex_);
              // Happens even when clearing the store failed: the account is gone at the service,
              // and the store's error is still delivered.
              setCurrentLocked(std::nullopt);
              notifyChangesLocked();
            }
          }
          deliverError(completion, std::move(error));
        });
  });
}

}  // namespace service
