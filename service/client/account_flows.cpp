/*
 * Runs the account operations of a signed-in user, and the mail and code operations that need no
 * user, on the client's work queue. A public method takes what it needs from its caller, posts a
 * task, and reports through the context's deliver. Calls that need an ID token pass through
 * sendWithToken, which checks that the user is still current and obtains a token before the
 * request is built. Stored state is changed through the session's modify, addressed by uid, so the
 * work stays tied to the user it began with. Changes to the account reload it first, then send the
 * change, then store new tokens, in that order.
 */
#include "service/client/account_flows.h"

#include <algorithm>

#include "service/errors.h"
#include "service/json_fields.h"
#include "service/token_lifetime.h"

namespace service {
namespace {

using SystemClock = std::chrono::system_clock;

}  // namespace

// --- Shared steps ------------------------------------------------------------------------------

Outcome<void> AccountFlows::adoptReplyTokens(const std::string& uid, const Json& reply) {
  // A reply without a full token pair counts as success and leaves the stored tokens alone,
  // because not every account change issues new ones. Requiring both keeps an ID token from being
  // stored next to a refresh token of another reply.
  const auto idToken = nonEmptyStringField(reply, "idToken");
  const auto refreshToken = nonEmptyStringField(reply, "refreshToken");
  if (!idToken || !refreshToken) return Outcome<void>::success();
  std::optional<SystemClock::time_point> expiry;
  if (const auto it = reply.find("expiresIn"); it != reply.end()) {
    // The expiry is worked out before the stored user is touched. If no lifetime can be read it
    // stays empty, which also clears the expiry of the replaced token instead of leaving a stale
    // time on the new one.
    if (const auto lifetime = lifetimeOf(*it)) expiry = context_.now() + *lifetime;
  }
  return context_.session().modify(uid, [&](StoredUser& user) {
    user.tokens = {*idToken, expiry, *refreshToken};
  });
}

void AccountFlows::sendWithToken(const std::string& uid,
                                 std::function<ServiceRequest(const std::string& idToken)> build,
                                 Completion<Json> done) {
  // The uid was captured earlier, and the user may have signed out or been replaced since. Callers
  // pass an empty uid when nobody is signed in, and it goes through this same check.
  if (!context_.session().isCurrent(uid)) {
    return done(Outcome<Json>::failure(authError(AuthErrorCode::kNullUser)));
  }
  // The request is built inside the callback because its ID token is not known until then. A token
  // failure ends the call here, so build does not run and nothing is sent.
  context_.accessToken(false, [this, uid, build = std::move(build),
                               done = std::move(done)](Outcome<std::string> token) mutable {
    if (!token) return done(Outcome<Json>::failure(token.error()));
    context_.backend().send(build(*token), {},
                            [this, uid, done = std::move(done)](Outcome<Json> reply) mutable {
                              // The rule is applied before done runs, so the continuation sees the
                              // session as the rule left it. The error is still passed on; the
                              // rule does not replace the report to the caller.
                              if (!reply) context_.applyInvalidTokenRule(uid, reply.error());
                              done(std::move(reply));
                            });
  });
}

// Expects to run on the work queue already and does not post itself, which lets updateAccount use
// it as a step inside its own task. A failed request or an unreadable record leaves the stored
// user as it was.
void AccountFlows::reloadOnQueue(const std::string& uid, Done done) {
  sendWithToken(uid, getAccountInfoRequest,
                [this, uid, done = std::move(done)](Outcome<Json> reply) mutable {
                  if (!reply) return done(reply.withoutValue());
                  auto record = accountRecordOf(*reply);
                  if (!record) return done(record.withoutValue());
                  // The lambda takes the record by reference and moves out of it, so it relies on
                  // modify running it before returning, and no more than once.
                  done(context_.session().modify(uid, [&](StoredUser& user) {
                    // Both values must be saved before the profile is overwritten. accountRecordOf
                    // does not fill them, so without this a reload would turn an anonymous user
                    // into an ordinary one and lose its tenant.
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

void AccountFlows::sendOobCode(OobCodeRequest request, bool protectedStep,
                               Completion<void> completion) {
  // The tenant is read before posting, so the request uses the one in force when the method was
  // called, even if it changes while the task waits in the queue.
  const Tenant t = context_.tenant();
  context_.queue().post([this, request = std::move(request), protectedStep, t,
                         completion = std::move(completion)]() mutable {
    auto finish = [this, completion](Outcome<Json> reply) {
      context_.deliver(completion, reply.withoutValue());
    };
    // The protected path sends no ID token and gets its reCAPTCHA fields from sendProtected. The
    // builder leaves its captured request untouched, so calling it again with other fields gives a
    // complete request.
    if (protectedStep) {
      context_.sendProtected(
          [request, t](const RecaptchaFields& fields) {
            return oobCodeRequest(request, fields, t);
          },
          "getOobCode", t, std::move(finish));
      return;
    }
    // The current user is looked up when the task runs, not when the method was called, so the
    // mail concerns whoever is signed in at that point. Nobody signed in gives an empty uid, which
    // sendWithToken has to turn down.
    const auto current = context_.session().currentUser();
    const std::string uid = current ? current->uid : std::string();
    sendWithToken(
        uid,
        [request, t](const std::string& idToken) mutable {
          request.idToken = idToken;
          return oobCodeRequest(request, {}, t);
        },
        std::move(finish));
  });
}

void AccountFlows::sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                                  Completion<void> completion) {
  // The initialiser is positional: type, email, ID token, new email, settings. Reordering the
  // fields of OobCodeRequest would put the address under another key without a compile error,
  // since the optional strings share one type.
  sendOobCode({"EMAIL_SIGNIN", email, std::nullopt, std::nullopt, settings}, true,
              std::move(completion));
}

void AccountFlows::sendPasswordReset(const std::string& email,
                                     const std::optional<ActionCodeSettings>& settings,
                                     Completion<void> completion) {
  sendOobCode({"PASSWORD_RESET", email, std::nullopt, std::nullopt, settings}, true,
              std::move(completion));
}

void AccountFlows::sendEmailVerification(const std::optional<ActionCodeSettings>& settings,
                                         Completion<void> completion) {
  // No address is given, because the ID token added later identifies the account whose mail is to
  // be verified.
  sendOobCode({"VERIFY_EMAIL", std::nullopt, std::nullopt, std::nullopt, settings}, false,
              std::move(completion));
}

void AccountFlows::verifyBeforeUpdateEmail(const std::string& email,
                                           const std::optional<ActionCodeSettings>& settings,
                                           Completion<void> completion) {
  // The address goes into the fourth position, newEmail, and email stays empty. The stored profile
  // is not changed here: the account keeps its old address until the mailed code is applied.
  sendOobCode({"VERIFY_AND_CHANGE_EMAIL", std::nullopt, std::nullopt, email, settings}, false,
              std::move(completion));
}

void AccountFlows::confirmPasswordReset(const std::string& code, const std::string& newPassword,
                                        Completion<void> completion) {
  const Tenant t = context_.tenant();
  context_.queue().post([this, code, newPassword, t, completion = std::move(completion)]() mutable {
    // The code alone authorises the reset, so this works without a signed-in user, and a
    // successful reply does not touch the stored session.
    context_.backend().send(resetPasswordRequest(code, newPassword, t), {},
                            [this, completion](Outcome<Json> reply) {
                              context_.deliver(completion, reply.withoutValue());
                            });
  });
}

void AccountFlows::applyActionCode(const std::string& code, Completion<void> completion) {
  const Tenant t = context_.tenant();
  context_.queue().post([this, code, t, completion = std::move(completion)]() mutable {
    // The code is sent through the account change call with no ID token. If it alters the
    // signed-in user's own account, the stored profile does not show that until a reload.
    AccountChange change;
    change.oobCode = code;
    context_.backend().send(setAccountInfoRequest(change, t), {},
                            [this, completion](Outcome<Json> reply) {
                              context_.deliver(completion, reply.withoutValue());
                            });
  });
}

void AccountFlows::fetchSignInMethods(const std::string& email,
                                      Completion<std::vector<std::string>> completion) {
  const Tenant t = context_.tenant();
  context_.queue().post([this, email, t, completion = std::move(completion)]() mutable {
    context_.backend().send(
        createAuthUriRequest(email, t), {}, [this, completion](Outcome<Json> reply) {
          using Methods = Outcome<std::vector<std::string>>;
          // An error has to be wrapped again in the list's outcome type, since an Outcome<Json>
          // cannot be delivered to this completion. On success an empty list is a normal result.
          if (!reply) return context_.deliver(completion, Methods::failure(reply.error()));
          context_.deliver(completion, Methods::success(signInMethodsOf(*reply)));
        });
  });
}

void AccountFlows::revokeToken(const std::string& authorizationCode, Completion<void> completion) {
  // The uid is taken at the time of the call, unlike in sendOobCode. If another user signs in
  // before the task runs, sendWithToken ends with kNullUser instead of sending the code with that
  // user's token.
  const auto current = context_.session().currentUser();
  const std::string uid = current ? current->uid : std::string();
  context_.queue().post(
      [this, uid, authorizationCode, completion = std::move(completion)]() mutable {
        sendWithToken(
            uid,
            [authorizationCode](const std::string& idToken) {
              return revokeTokenRequest(authorizationCode, idToken);
            },
            [this, completion](Outcome<Json> reply) {
              context_.deliver(completion, reply.withoutValue());
            });
      });
}

// --- Changes of the account --------------------------------------------------------------------

void AccountFlows::updateAccount(const User& user, AccountChange change,
                                 std::function<void(const std::string& uid, Done)> afterwards,
                                 Completion<void> completion) {
  const Tenant t = context_.tenant();
  context_.queue().post([this, uid = user.uid, change = std::move(change),
                         afterwards = std::move(afterwards), t,
                         completion = std::move(completion)]() mutable {
    // The reload comes first, so an account that can no longer be read stops the operation before
    // anything is changed on the service.
    reloadOnQueue(uid, [this, uid, change = std::move(change), afterwards = std::move(afterwards),
                        t, completion](Outcome<void> reloaded) mutable {
      if (!reloaded) return context_.deliver(completion, std::move(reloaded));
      // The token again: it may have been refreshed (and reported) meanwhile.
      sendWithToken(
          uid,
          [change = std::move(change), t](const std::string& idToken) mutable {
            change.idToken = idToken;
            return setAccountInfoRequest(change, t);
          },
          [this, uid, afterwards = std::move(afterwards), completion](Outcome<Json> reply) {
            if (!reply) return context_.deliver(completion, reply.withoutValue());
            // New tokens must be stored before afterwards runs, because that step may make a call
            // of its own, as the reload does, and would otherwise use the token from before the
            // change. If storing fails, the error is delivered although the service has already
            // made the change.
            if (auto adopted = adoptReplyTokens(uid, *reply); !adopted) {
              return context_.deliver(completion, std::move(adopted));
            }
            afterwards(uid, [this, completion](Outcome<void> done) {
              context_.deliver(completion, std::move(done));
            });
          });
    });
  });
}

// Suits changes whose final form the service decides: the second reload fetches the stored email
// or password state instead of assuming that it equals what was sent. One update thus makes three
// service calls, namely reload, change and reload.
void AccountFlows::updateAccountThenReload(const User& user, AccountChange change,
                                           Completion<void> completion) {
  updateAccount(
      user, std::move(change),
      [this](const std::string& uid, Done done) { reloadOnQueue(uid, std::move(done)); },
      std::move(completion));
}

void AccountFlows::updateEmail(const User& user, const std::string& email,
                               Completion<void> completion) {
  AccountChange change;
  change.email = email;
  updateAccountThenReload(user, std::move(change), std::move(completion));
}

void AccountFlows::updatePassword(const User& user, const std::string& password,
                                  Completion<void> completion) {
  AccountChange change;
  change.password = password;
  updateAccountThenReload(user, std::move(change), std::move(completion));
}

void AccountFlows::updateProfile(const User& user, const ProfileChange& change,
                                 Completion<void> completion) {
  // An empty change succeeds at once without queue or network, so it also succeeds for a user who
  // is no longer current.
  if (change.empty()) return context_.deliver(completion, Outcome<void>::success());
  AccountChange request;
  request.displayName = change.displayName;
  if (change.photoUrl) request.photoUrl = *change.photoUrl;
  updateAccount(
      user, std::move(request),
      [this, change](const std::string& uid, Done done) {
        // The sent values are written straight into the stored profile, which saves the second
        // reload. Just the fields present in the change are touched, so changing the display name
        // alone keeps the photo address that the first reload brought.
        done(context_.session().modify(uid, [&](StoredUser& kept) {
          if (change.displayName) kept.profile.displayName = change.displayName;
          if (change.photoUrl) kept.profile.photoUrl = *change.photoUrl;
        }));
      },
      std::move(completion));
}

void AccountFlows::reload(const User& user, Completion<void> completion) {
  context_.queue().post([this, uid = user.uid, completion = std::move(completion)]() mutable {
    reloadOnQueue(uid, [this, completion](Outcome<void> done) {
      context_.deliver(completion, std::move(done));
    });
  });
}

void AccountFlows::unlink(const User& user, const std::string& providerId,
                          Completion<User> completion) {
  const auto current = context_.session().currentUser();
  // Tested before anything is posted, against the session's current user and not the user object
  // passed in, whose provider list may be out of date. A user who is not current also gets
  // kNoSuchProvider, not kNullUser.
  const bool linked =
      current && current->uid == user.uid &&
      std::any_of(current->providerData.begin(), current->providerData.end(),
                  [&](const UserInfo& info) { return info.providerId == providerId; });
  if (!linked) {
    return context_.deliver(completion,
                            Outcome<User>::failure(authError(AuthErrorCode::kNoSuchProvider)));
  }
  const Tenant t = context_.tenant();
  context_.queue().post(
      [this, uid = user.uid, providerId, t, completion = std::move(completion)]() mutable {
        sendWithToken(
            uid,
            [providerId, t](const std::string& idToken) {
              AccountChange change;
              change.idToken = idToken;
              change.deleteProvider = {providerId};
              return setAccountInfoRequest(change, t);
            },
            [this, uid, providerId, completion](Outcome<Json> reply) {
              if (!reply)
                return context_.deliver(completion, Outcome<User>::failure(reply.error()));
              // Filled inside modify, so the caller receives a copy of the profile as it stands
              // after the removal, not the one it passed in.
              std::optional<User> updated;
              auto changed = context_.session().modify(uid, [&](StoredUser& kept) {
                auto& providers = kept.profile.providerData;
                // The local list is edited instead of reloading the account. Password and phone
                // also have a field outside the provider list, so those are cleared along with the
                // entry; otherwise the user would still appear to have a password or number.
                std::erase_if(providers,
                              [&](const UserInfo& info) { return info.providerId == providerId; });
                if (providerId == "password") kept.hasPassword = false;
                if (providerId == "phone") kept.profile.phoneNumber.reset();
                updated = kept.profile;
              });
              // Tokens are stored after the profile and only if that step worked. A failure here
              // is what gets delivered, even though the provider is already gone from the service
              // and from the stored profile.
              if (changed) changed = adoptReplyTokens(uid, *reply);
              if (!changed)
                return context_.deliver(completion, Outcome<User>::failure(changed.error()));
              // Covers a modify that reports success without having run the lambda; without this
              // test the dereference below would read an empty optional.
              if (!updated) {
                return context_.deliver(
                    completion, Outcome<User>::failure(authError(AuthErrorCode::kNullUser)));
              }
              context_.deliver(completion, Outcome<User>::success(*updated));
            });
      });
}

void AccountFlows::deleteUser(const User& user, Completion<void> completion) {
  context_.queue().post([this, uid = user.uid, completion = std::move(completion)]() mutable {
    // One uid plays two parts: it proves that the user is still current, and it names the account
    // to delete.
    sendWithToken(
        uid, [uid](const std::string& idToken) { return deleteAccountRequest(idToken, uid); },
        [this, uid, completion](Outcome<Json> reply) {
          if (!reply) return context_.deliver(completion, reply.withoutValue());
          // The local user is dropped only once the service has confirmed the deletion, so after a
          // failed request it can be tried again. The outcome of forget is what the caller gets,
          // so a local failure is reported even though the account no longer exists.
          context_.deliver(completion, context_.session().forget(uid));
        });
  });
}

}  // namespace service
