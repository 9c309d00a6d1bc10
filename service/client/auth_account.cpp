// The account operations of `service::Auth`: mails with out-of-band codes, password resets,
// action codes, sign-in methods, profile, email and password changes, reload, unlink, deletion
// and the revocation of an authorization code.
#include <algorithm>

#include "service/token_lifetime.h"
#include "service/client/auth.h"
#include "service/errors.h"
#include "service/json_fields.h"

namespace service {
namespace {

using SystemClock = std::chrono::system_clock;

}  // namespace

// --- Shared steps ------------------------------------------------------------------------------

Outcome<void> Auth::modifyCurrent(const std::string& uid,
                                  const std::function<void(StoredUser&)>& change) {
  // Held from the read to the publish, so that two changes can't both start from the same record
  // and the later save drop the earlier one. The order is persistMutex_ first, then stateMutex_,
  // as in deleteUser; taking them the other way round could deadlock.
  std::lock_guard persist(persistMutex_);
  StoredUser updated;
  {
    std::lock_guard lock(stateMutex_);
    // Success is also the answer when the user has signed out or another one is current, and
    // `change` has not run then. A caller that must know whether it ran has to note it inside
    // `change`, as unlink does with `updated`.
    if (!current_ || current_->profile.uid != uid) return Outcome<void>::success();
    updated = recordLocked();
  }
  // Kept to tell after the change whether it touched the tokens; a change of the profile alone
  // leaves the token service as it is.
  const StoredTokens tokensBefore = updated.tokens;
  change(updated);
  // Saved before anything is published: when the store fails, the user in memory, the live tokens
  // and the listeners stay untouched. The save runs without stateMutex_, so readers of the current
  // user don't wait for it.
  if (auto saved = store_.save(updated); !saved) return saved;
  std::lock_guard lock(stateMutex_);
  // Checked again because stateMutex_ was free during the change and the save. If the user is no
  // longer current, the update is not put in its place and nobody is notified.
  if (current_ && current_->profile.uid == uid) {
    // New tokens from a reply replace the live ones of the token service.
    if (updated.tokens != tokensBefore && currentTokens_) {
      currentTokens_->state().replace(updated.tokens);
    }
    // Comes after the token comparison, since the move empties `updated`.
    current_ = std::move(updated);
    notifyChangesLocked();
  }
  return Outcome<void>::success();
}

// Takes over a new token pair when the reply holds one. Both tokens must be there and non-empty;
// otherwise the stored pair stays and the result is success, as many replies may carry none. The
// expiry counts from the local clock: a lifetime of 3600 seconds read at 12:00 gives 13:00.
// Without a readable "expiresIn" the expiry stays empty rather than keeping the old one.
Outcome<void> Auth::adoptReplyTokens(const std::string& uid, const Json& reply) {
  const auto idToken = nonEmptyStringField(reply, "idToken");
  const auto refreshToken = nonEmptyStringField(reply, "refreshToken");
  if (!idToken || !refreshToken) return Outcome<void>::success();
  std::optional<SystemClock::time_point> expiry;
  if (const auto it = reply.find("expiresIn"); it != reply.end()) {
    if (const auto lifetime = lifetimeOf(*it)) expiry = now() + *lifetime;
  }
  return modifyCurrent(uid, [&](StoredUser& user) {
    user.tokens = {*idToken, expiry, *refreshToken};
  });
}

// Sends a request that needs the current user's ID token. `uid` must still be the current user,
// else the outcome is kNullUser and nothing is sent. The token is fetched first and handed to
// `build`, so the request is made only once its token is known; a token error ends the call
// without a request.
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
    if (!token) return done(Outcome<Json>::failure(token.error()));
    backend_->send(build(*token), {},
                   [this, uid, done = std::move(done)](Outcome<Json> reply) mutable {
                     // Only a failed reply of the service goes through this rule, and it does so
                     // before `done`, so the caller's own steps come after it.
                     if (!reply) applyInvalidTokenRule(uid, reply.error());
                     done(std::move(reply));
                   });
  });
}

// Fetches the account with the current token and merges it into the stored user through
// modifyCurrent. `done` gets the first error of the request, the parsing or the save.
void Auth::reloadOnQueue(const std::string& uid, Done done) {
  sendWithToken(uid, getAccountInfoRequest,
                [this, uid, done = std::move(done)](Outcome<Json> reply) mutable {
                  if (!reply) return done(reply.withoutValue());
                  auto record = accountRecordOf(*reply);
                  if (!record) return done(record.withoutValue());
                  done(modifyCurrent(uid, [&](StoredUser& user) {
                    // The fetched profile replaces the stored one as a whole, so the two fields
                    // that must outlast a reload are copied out first and put back. The tokens are
                    // not touched, which means modifyCurrent leaves the token service alone.
                    const bool anonymous = user.profile.isAnonymous;
                    const auto tenantId = user.profile.tenantId;
                    user.profile = std::move(record->profile);
                    user.profile.isAnonymous = anonymous;
                    user.profile.tenantId = tenantId;
                    user.hasPassword = record->hasPassword;
                    user.mfaInfo = std::move(record->mfaInfo);
                  }));
                });
}

// --- Mails and codes ---------------------------------------------------------------------------

void Auth::sendOobCode(OobCodeRequest request, bool protectedStep, Completion<void> completion) {
  // Read at the time of the call, not when the work runs, so a later setTenantId doesn't redirect
  // a request that is already queued.
  const Tenant t = tenant();
  queue_->post([this, request = std::move(request), protectedStep, t,
                completion = std::move(completion)]() mutable {
    auto finish = [this, completion](Outcome<Json> reply) {
      deliver(completion, reply.withoutValue());
    };
    // Mails that need no signed-in user go out with reCAPTCHA fields instead of an ID token. The
    // builder leaves its captured request unchanged, so it can build again with other fields.
    if (protectedStep) {
      sendProtected(
          [request, t](const RecaptchaFields& fields) {
            return oobCodeRequest(request, fields, t);
          },
          "getOobCode", t, std::move(finish));
      return;
    }
    // Here the user is looked up when the work runs. With nobody signed in `uid` stays empty and
    // sendWithToken answers with kNullUser.
    std::string uid;
    {
      std::lock_guard lock(stateMutex_);
      if (current_) uid = current_->profile.uid;
    }
    sendWithToken(
        uid,
        [request, t](const std::string& idToken) mutable {
          request.idToken = idToken;
          return oobCodeRequest(request, {}, t);
        },
        std::move(finish));
  });
}

void Auth::sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                          Completion<void> completion) {
  sendOobCode({"EMAIL_SIGNIN", email, std::nullopt, std::nullopt, settings}, true,
              std::move(completion));
}

void Auth::sendPasswordReset(const std::string& email,
                             const std::optional<ActionCodeSettings>& settings,
                             Completion<void> completion) {
  sendOobCode({"PASSWORD_RESET", email, std::nullopt, std::nullopt, settings}, true,
              std::move(completion));
}

void Auth::sendEmailVerification(const User&, const std::optional<ActionCodeSettings>& settings,
                                 Completion<void> completion) {
  sendOobCode({"VERIFY_EMAIL", std::nullopt, std::nullopt, std::nullopt, settings}, false,
              std::move(completion));
}

void Auth::verifyBeforeUpdateEmail(const User&, const std::string& email,
                                   const std::optional<ActionCodeSettings>& settings,
                                   Completion<void> completion) {
  // The address goes into the fourth field, not the second, where the sign-in and reset mails put
  // theirs. The initializer is positional, so a new field in OobCodeRequest can shift these
  // values.
  sendOobCode({"VERIFY_AND_CHANGE_EMAIL", std::nullopt, std::nullopt, email, settings}, false,
              std::move(completion));
}

void Auth::confirmPasswordReset(const std::string& code, const std::string& newPassword,
                                Completion<void> completion) {
  const Tenant t = tenant();
  queue_->post([this, code, newPassword, t, completion = std::move(completion)]() mutable {
    // The code from the mail stands in for an ID token, so this works with nobody signed in.
    backend_->send(
        resetPasswordRequest(code, newPassword, t), {},
        [this, completion](Outcome<Json> reply) { deliver(completion, reply.withoutValue()); });
  });
}

void Auth::applyActionCode(const std::string& code, Completion<void> completion) {
  const Tenant t = tenant();
  queue_->post([this, code, t, completion = std::move(completion)]() mutable {
    // Only the code is set, again without an ID token. The stored user is not updated here, so
    // what the code changed on the account shows locally only after a reload.
    AccountChange change;
    change.oobCode = code;
    backend_->send(setAccountInfoRequest(change, t), {}, [this, completion](Outcome<Json> reply) {
      deliver(completion, reply.withoutValue());
    });
  });
}

void Auth::fetchSignInMethods(const std::string& email,
                              Completion<std::vector<std::string>> completion) {
  const Tenant t = tenant();
  queue_->post([this, email, t, completion = std::move(completion)]() mutable {
    backend_->send(createAuthUriRequest(email, t), {}, [this, completion](Outcome<Json> reply) {
      using Methods = Outcome<std::vector<std::string>>;
      if (!reply) return deliver(completion, Methods::failure(reply.error()));
      deliver(completion, Methods::success(signInMethodsOf(*reply)));
    });
  });
}

void Auth::revokeToken(const std::string& authorizationCode, Completion<void> completion) {
  std::string uid;
  {
    // Unlike in sendOobCode, the user is fixed at the time of the call. If another user is current
    // when the work runs, the uids differ and the call fails instead of revoking with the other
    // user's token.
    std::lock_guard lock(stateMutex_);
    if (current_) uid = current_->profile.uid;
  }
  queue_->post([this, uid, authorizationCode, completion = std::move(completion)]() mutable {
    sendWithToken(
        uid,
        [authorizationCode](const std::string& idToken) {
          return revokeTokenRequest(authorizationCode, idToken);
        },
        [this, completion](Outcome<Json> reply) { deliver(completion, reply.withoutValue()); });
  });
}

// --- Changes of the account --------------------------------------------------------------------

void Auth::updateAccount(const User& user, AccountChange change,
                         std::function<void(const std::string& uid, Done)> afterwards,
                         Completion<void> completion) {
  const Tenant t = tenant();
  queue_->post([this, uid = user.uid, change = std::move(change),
                afterwards = std::move(afterwards), t,
                completion = std::move(completion)]() mutable {
    // The steps run strictly in turn: reload, send the change with a token, adopt the reply's
    // tokens, then `afterwards`. A failed reload ends the call before the change is sent.
    reloadOnQueue(uid, [this, uid, change = std::move(change), afterwards = std::move(afterwards),
                        t, completion](Outcome<void> reloaded) mutable {
      if (!reloaded) return deliver(completion, std::move(reloaded));
      // The token again: it may have been refreshed (and reported) meanwhile.
      sendWithToken(
          uid,
          [change = std::move(change), t](const std::string& idToken) mutable {
            change.idToken = idToken;
            return setAccountInfoRequest(change, t);
          },
          [this, uid, afterwards = std::move(afterwards), completion](Outcome<Json> reply) {
            if (!reply) return deliver(completion, reply.withoutValue());
            // Must precede `afterwards`, whose reload should already use the new tokens. An error
            // from here on doesn't mean that the service refused the change: it has accepted it by
            // now.
            if (auto adopted = adoptReplyTokens(uid, *reply); !adopted) {
              return deliver(completion, std::move(adopted));
            }
            afterwards(uid, [this, completion](Outcome<void> done) {
              deliver(completion, std::move(done));
            });
          });
    });
  });
}

void Auth::updateAccountThenReload(const User& user, AccountChange change,
                                   Completion<void> completion) {
  // Email and password changes read the account back from the service, so the stored profile shows
  // what it reports and not what was asked for.
  updateAccount(
      user, std::move(change),
      [this](const std::string& uid, Done done) { reloadOnQueue(uid, std::move(done)); },
      std::move(completion));
}

void Auth::updateEmail(const User& user, const std::string& email, Completion<void> completion) {
  AccountChange change;
  change.email = email;
  updateAccountThenReload(user, std::move(change), std::move(completion));
}

void Auth::updatePassword(const User& user, const std::string& password,
                          Completion<void> completion) {
  AccountChange change;
  change.password = password;
  updateAccountThenReload(user, std::move(change), std::move(completion));
}

void Auth::updateProfile(const User& user, const ProfileChange& change,
                         Completion<void> completion) {
  // Nothing to change counts as success, without a request and without a look at the current user.
  if (change.empty()) return deliver(completion, Outcome<void>::success());
  AccountChange request;
  request.displayName = change.displayName;
  if (change.photoUrl) request.photoUrl = *change.photoUrl;
  updateAccount(
      user, std::move(request),
      [this, change](const std::string& uid, Done done) {
        // No second fetch: the accepted values are written straight into the stored profile.
        done(modifyCurrent(uid, [&](StoredUser& kept) {
          // Only given fields are applied. With no display name and a photo URL given as "none",
          // the name stays and the stored URL is cleared.
          if (change.displayName) kept.profile.displayName = change.displayName;
          if (change.photoUrl) kept.profile.photoUrl = *change.photoUrl;
        }));
      },
      std::move(completion));
}

void Auth::reload(const User& user, Completion<void> completion) {
  queue_->post([this, uid = user.uid, completion = std::move(completion)]() mutable {
    reloadOnQueue(uid, [this, completion](Outcome<void> done) {
      deliver(completion, std::move(done));
    });
  });
}

void Auth::unlink(const User& user, const std::string& providerId, Completion<User> completion) {
  {
    std::lock_guard lock(stateMutex_);
    // Answered from the stored profile before any request. A user who is not current also ends in
    // kNoSuchProvider here, not in kNullUser.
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
          if (!reply) return deliver(completion, Outcome<User>::failure(reply.error()));
          std::optional<User> updated;
          // Mirrors the removal locally. The password flag and the phone number live outside the
          // provider list, so erasing the entry alone would leave them behind.
          auto changed = modifyCurrent(uid, [&](StoredUser& kept) {
            auto& providers = kept.profile.providerData;
            std::erase_if(providers,
                          [&](const UserInfo& info) { return info.providerId == providerId; });
            if (providerId == "password") kept.hasPassword = false;
            if (providerId == "phone") kept.profile.phoneNumber.reset();
            updated = kept.profile;
          });
          // A second, separate save, tried only when the first one succeeded.
          if (changed) changed = adoptReplyTokens(uid, *reply);
          if (!changed) return deliver(completion, Outcome<User>::failure(changed.error()));
          // modifyCurrent reports success even when it skipped the change, so an empty `updated`
          // is the only sign that the user went away during the request.
          if (!updated) {
            return deliver(completion, Outcome<User>::failure(authError(AuthErrorCode::kNullUser)));
          }
          deliver(completion, Outcome<User>::success(*updated));
        });
  });
}

void Auth::deleteUser(const User& user, Completion<void> completion) {
  queue_->post([this, uid = user.uid, completion = std::move(completion)]() mutable {
    sendWithToken(
        uid, [uid](const std::string& idToken) { return deleteAccountRequest(idToken, uid); },
        [this, uid, completion](Outcome<Json> reply) {
          if (!reply) return deliver(completion, reply.withoutValue());
          auto cleared = Outcome<void>::success();
          {
            // Spans both the check and the clearing, so a modifyCurrent running at the same time
            // can't write the deleted user back into the store.
            std::lock_guard persist(persistMutex_);
            bool isCurrent = false;
            {
              std::lock_guard lock(stateMutex_);
              isCurrent = current_ && current_->profile.uid == uid;
            }
            // If someone else has signed in meanwhile, the store holds that session and is left
            // alone; the deletion still counts as success.
            if (isCurrent) {
              // The user is dropped from memory even when clearing the store fails; the caller
              // then gets that error.
              cleared = store_.clear();
              std::lock_guard lock(stateMutex_);
              setCurrentLocked(std::nullopt);
              notifyChangesLocked();
            }
          }
          deliver(completion, std::move(cleared));
        });
  });
}

}  // namespace service
