/*
 * Signs users in with the various credentials and links further ones to the current user. The
 * public calls read the tenant at once and post the rest to the work queue, where the request is
 * sent. A good reply passes through completeSignIn or completeLink, which take its tokens, look up
 * the account with the new ID token and leave the merging and storing to adoptSignedInUser.
 * Outcomes return on the main queue through the context's `deliver`. Callbacks capture `this`, so
 * the flows must outlive their requests.
 */
#include "service/client/sign_in_flows.h"

#include <algorithm>

#include "service/client/auth_client.h"
#include "service/email_link.h"
#include "service/errors.h"
#include "service/json_fields.h"

namespace service {
namespace {

// Leaves the profile and username unset; only an assertion reply fills them in. Sign-ins without a
// provider, custom token and anonymous, pass an empty id.
AdditionalUserInfo infoFor(std::string providerId, bool isNewUser) {
  AdditionalUserInfo info;
  info.providerId = std::move(providerId);
  info.isNewUser = isNewUser;
  return info;
}

// The provider's profile of a "verifyAssertion" reply: an object, or a text holding one.
std::optional<Json> rawUserInfoOf(const Json& reply) {
  const auto it = reply.find("rawUserInfo");
  if (it == reply.end()) return std::nullopt;
  if (it->is_object()) return *it;
  if (!it->is_string()) return std::nullopt;
  // The text came from the network, so the bounded parser reads it. A text such as "[1]" parses
  // but is no object and gives none; the sign-in then goes on without a profile.
  Json parsed = platform::parseBoundedJson(it->get_ref<const std::string&>());
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

// --- Sign-in -----------------------------------------------------------------------------------

void SignInFlows::completeSignIn(const Json& reply, SignInFacts facts, Tenant tenant,
                                 Completion<AuthDataResult> done) {
  auto tokens = sessionTokensOf(reply, context_.now());
  if (!tokens) return context_.deliver(done, Outcome<AuthDataResult>::failure(tokens.error()));
  // Copied out because the call below both needs the token for its request and moves `tokens` into
  // the callback, and the order of those two is not fixed.
  const std::string idToken = tokens->idToken;
  context_.backend().send(
      getAccountInfoRequest(idToken), {},
      [this, tokens = std::move(*tokens), facts = std::move(facts), tenant,
       done = std::move(done)](Outcome<Json> account) mutable {
        // Without the account record nobody is signed in, even though the service accepted the
        // credential: the new tokens are dropped and the session stays as it was.
        if (!account)
          return context_.deliver(done, Outcome<AuthDataResult>::failure(account.error()));
        auto record = accountRecordOf(*account);
        if (!record)
          return context_.deliver(done, Outcome<AuthDataResult>::failure(record.error()));
        StoredUser user;
        // These two are the only profile fields worth setting here: adoptSignedInUser keeps them
        // and takes the rest from the account record.
        user.profile.isAnonymous = facts.anonymous;
        user.profile.tenantId = tenant.id;
        adoptSignedInUser(std::move(user), std::move(*record), tokens, std::move(facts),
                          std::move(done));
      });
}

void SignInFlows::createUser(const std::string& email, const std::string& password,
                             Completion<AuthDataResult> completion) {
  // Read before posting, so a tenant set while the work waits does not affect this call, and the
  // request and the stored user carry the same one.
  const Tenant t = context_.tenant();
  context_.queue().post([this, email, password, t, completion = std::move(completion)]() mutable {
    // The builder may run twice, first with empty fields and then with real ones, so it must copy
    // the email and password and not move them out.
    context_.sendProtected(
        [email, password, t](const RecaptchaFields& fields) {
          return signUpNewUserRequest(email, password, std::nullopt, fields, t);
        },
        "signUpPassword", t,
        [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
          if (!reply)
            return context_.deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
          // Creating an account makes the user new by definition, so the reply is not asked;
          // `signIn` passes false for the same reason.
          completeSignIn(*reply, {infoFor("password", true), std::nullopt, false}, t,
                         std::move(completion));
        });
  });
}

void SignInFlows::signIn(const std::string& email, const std::string& password,
                         Completion<AuthDataResult> completion) {
  const Tenant t = context_.tenant();
  context_.queue().post([this, email, password, t, completion = std::move(completion)]() mutable {
    // Takes the protected path like createUser, under its own action name. The callback sees only
    // the final outcome, whether one request was sent or two.
    context_.sendProtected(
        [email, password, t](const RecaptchaFields& fields) {
          return verifyPasswordRequest(email, password, fields, t);
        },
        "signInWithPassword", t,
        [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
          if (!reply)
            return context_.deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
          completeSignIn(*reply, {infoFor("password", false), std::nullopt, false}, t,
                         std::move(completion));
        });
  });
}

void SignInFlows::signInWithCustomToken(const std::string& token,
                                        Completion<AuthDataResult> completion) {
  const Tenant t = context_.tenant();
  context_.queue().post([this, token, t, completion = std::move(completion)]() mutable {
    // Goes out without the reCAPTCHA step, which in these flows is taken only by the two email and
    // password calls.
    context_.sendSignIn(verifyCustomTokenRequest(token, t), [this, t,
                                                             completion = std::move(completion)](
                                                                Outcome<Json> reply) mutable {
      if (!reply) {
        return context_.deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
      }
      // Here only the reply can tell, as a custom token may sign in an existing user or create
      // one.
      const bool isNew = boolField(*reply, "isNewUser");
      completeSignIn(*reply, {infoFor("", isNew), std::nullopt, false}, t, std::move(completion));
    });
  });
}

void SignInFlows::signInAnonymously(Completion<AuthDataResult> completion) {
  // Checked on the caller's thread, before anything is queued. A current user who is not anonymous
  // does not stop the call and is replaced once the new one is adopted.
  if (auto user = context_.session().currentUser(); user && user->isAnonymous) {
    // Already anonymous: that user, without asking the service.
    return context_.deliver(completion, Outcome<AuthDataResult>::success({*user, {}, {}}));
  }
  const Tenant t = context_.tenant();
  context_.queue().post([this, t, completion = std::move(completion)]() mutable {
    // A sign-up with neither email nor password is what creates an anonymous account. The last
    // fact, true, is what marks the stored user as anonymous.
    context_.sendSignIn(
        signUpNewUserRequest(std::nullopt, std::nullopt, std::nullopt, {}, t),
        [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
          if (!reply) {
            return context_.deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
          }
          completeSignIn(*reply, {infoFor("", true), std::nullopt, true}, t, std::move(completion));
        });
  });
}

// Runs on the work queue, unlike the public calls, so it takes the tenant its caller has already
// read.
void SignInFlows::signInWithAssertion(const AuthCredential& credential, Tenant tenant,
                                      Completion<AuthDataResult> done) {
  if (!canSendAssertion(credential)) {
    return context_.deliver(
        done, Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kInvalidCredential)));
  }
  context_.sendSignIn(
      verifyAssertionRequest(credential, std::nullopt, tenant),
      [this, tenant, done = std::move(done)](Outcome<Json> reply) mutable {
        if (!reply) return context_.deliver(done, Outcome<AuthDataResult>::failure(reply.error()));
        const Json& body = *reply;
        // This reply arrives as a success but signs nobody in: the email belongs to an account
        // with another sign-in method. It has to be caught before the provider and token checks.
        // The error carries the email and the returned credential, where present, so the caller
        // can go on from there.
        if (boolField(body, "needConfirmation")) {
          Error error = authError(AuthErrorCode::kAccountExistsWithDifferentCredential);
          if (auto email = stringField(body, "email")) error.userInfo[kEmailKey] = *email;
          if (auto returned = credentialFromAssertionReply(body)) {
            error.userInfo[kUpdatedCredentialKey] = credentialSummary(*returned);
          }
          return context_.deliver(done, Outcome<AuthDataResult>::failure(std::move(error)));
        }
        const auto providerId = stringField(body, "providerId");
        // The reply has to name its provider, because that name is reported to the caller; a
        // missing or empty one is an internal error.
        if (!providerId || providerId->empty()) {
          return context_.deliver(done, Outcome<AuthDataResult>::failure(internalError(body)));
        }
        SignInFacts facts;
        facts.info = infoFor(*providerId, boolField(body, "isNewUser"));
        facts.info.profile = rawUserInfoOf(body);
        facts.info.username = stringField(body, "username");
        // Taken from the reply, not from the credential that was sent, so the caller gets what the
        // provider returned.
        facts.credential = credentialFromAssertionReply(body);
        completeSignIn(body, std::move(facts), tenant, std::move(done));
      });
}

void SignInFlows::signInWithCredential(const AuthCredential& credential,
                                       Completion<AuthDataResult> completion) {
  using Kind = AuthCredential::Kind;
  // Email and password leave here, since `signIn` posts to the queue itself and adds the reCAPTCHA
  // step. The remaining kinds share the posted work below.
  switch (credential.kind) {
    case Kind::kEmailPassword:
      return signIn(credential.email, credential.password, std::move(completion));
    case Kind::kEmailLink:
    case Kind::kOAuth:
    case Kind::kGameCenter:
    case Kind::kPhone:
      break;
  }
  const Tenant t = context_.tenant();
  context_.queue().post([this, credential, t, completion = std::move(completion)]() mutable {
    // Builds the reply handler for the kinds that need no assertion. It copies `completion` and
    // does not move it, because the OAuth branch below still hands on the original.
    const auto finishWith = [this, t, completion](std::string providerId, bool fromIsNewUser) {
      return [this, t, completion, providerId = std::move(providerId),
              fromIsNewUser](Outcome<Json> reply) mutable {
        if (!reply)
          return context_.deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
        const bool isNew = fromIsNewUser && boolField(*reply, "isNewUser");
        completeSignIn(*reply, {infoFor(providerId, isNew), std::nullopt, false}, t,
                       std::move(completion));
      };
    };
    switch (credential.kind) {
      case Kind::kEmailLink:
        context_.sendSignIn(
            emailLinkSignInRequest(credential.email, oobCodeOfLink(credential.emailLink),
                                   std::nullopt, t),
            finishWith("password", true));
        break;
      case Kind::kGameCenter:
        context_.sendSignIn(signInWithGameCenterRequest(credential, std::nullopt),
                            finishWith("gc.apple.com", true));
        break;
      case Kind::kPhone:
        // The operation name tells the service to sign in or create the user; linkOnQueue sends
        // "LINK" with the same request.
        context_.sendSignIn(verifyPhoneNumberRequest(credential, std::nullopt, "SIGN_UP_OR_IN", t),
                            finishWith("phone", true));
        break;
      case Kind::kOAuth:
      // Has already returned in the first switch; it is listed so that the switch covers the whole
      // enum.
      case Kind::kEmailPassword:
        signInWithAssertion(credential, t, std::move(completion));
        break;
    }
  });
}

// --- Linking -----------------------------------------------------------------------------------

void SignInFlows::link(const User& user, const AuthCredential& credential,
                       Completion<AuthDataResult> completion) {
  // The session is asked instead of trusting `user`, which is the caller's copy and may be out of
  // date in its list of providers.
  const auto current = context_.session().currentUser();
  if (!current || current->uid != user.uid) {
    return context_.deliver(completion,
                            Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kNullUser)));
  }
  const auto& providers = current->providerData;
  // A user whose providers include "google.com" is refused a second "google.com" credential here,
  // without a request.
  const bool linked = std::any_of(providers.begin(), providers.end(), [&](const UserInfo& info) {
    return info.providerId == credential.providerId;
  });
  if (linked) {
    return context_.deliver(completion, Outcome<AuthDataResult>::failure(
                                            authError(AuthErrorCode::kProviderAlreadyLinked)));
  }
  const Tenant t = context_.tenant();
  // Only the id travels with the work. The record is read afresh at the end, so changes made in
  // the meantime are not overwritten by an old copy.
  context_.queue().post(
      [this, uid = user.uid, credential, t, completion = std::move(completion)]() mutable {
        linkOnQueue(uid, credential, t, std::move(completion));
      });
}

void SignInFlows::linkOnQueue(const std::string& uid, const AuthCredential& credential,
                              Tenant tenant, Completion<AuthDataResult> done) {
  using Kind = AuthCredential::Kind;
  // Refused before a token is fetched. Only OAuth credentials go out as an assertion, so the other
  // kinds skip this test.
  if (credential.kind == Kind::kOAuth && !canSendAssertion(credential)) {
    return context_.deliver(
        done, Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kInvalidCredential)));
  }
  // Linking uses the sign-in requests with the current user's ID token added; that token is what
  // ties the new method to the existing account. `false` means no refresh is forced.
  context_.accessToken(false, [this, uid, credential, tenant,
                               done = std::move(done)](Outcome<std::string> token) mutable {
    if (!token) return context_.deliver(done, Outcome<AuthDataResult>::failure(token.error()));
    ServiceRequest request;
    // Starts as the credential's own id. Game Center and phone replace it with fixed names, and
    // for OAuth the reply's name takes over further down.
    std::string providerId = credential.providerId;
    switch (credential.kind) {
      case Kind::kEmailPassword:
        request = signUpNewUserRequest(credential.email, credential.password, *token, {}, tenant);
        break;
      case Kind::kEmailLink:
        request = emailLinkSignInRequest(credential.email, oobCodeOfLink(credential.emailLink),
                                         *token, tenant);
        break;
      case Kind::kOAuth:
        request = verifyAssertionRequest(credential, *token, tenant);
        break;
      case Kind::kGameCenter:
        request = signInWithGameCenterRequest(credential, *token);
        providerId = "gc.apple.com";
        break;
      case Kind::kPhone:
        request = verifyPhoneNumberRequest(credential, *token, "LINK", tenant);
        providerId = "phone";
        break;
    }
    // Noted now because the reply handler does not capture the credential.
    const bool assertion = credential.kind == Kind::kOAuth;
    context_.sendSignIn(std::move(request), [this, uid, providerId, assertion,
                                             done = std::move(done)](Outcome<Json> reply) mutable {
      if (!reply) {
        // When the error says that this user's session is gone, the user is signed out before the
        // failure is delivered. Sign-in failures skip this step, as their requests carry no
        // current user's token.
        context_.applyInvalidTokenRule(uid, reply.error());
        return context_.deliver(done, Outcome<AuthDataResult>::failure(reply.error()));
      }
      SignInFacts facts;
      const Json& body = *reply;
      facts.info = infoFor(providerId, boolField(body, "isNewUser"));
      if (assertion) {
        const auto replyProvider = stringField(body, "providerId");
        // Same demand as in signInWithAssertion, and made before the tokens are used, so a reply
        // without a provider leaves the session untouched.
        if (!replyProvider || replyProvider->empty()) {
          return context_.deliver(done, Outcome<AuthDataResult>::failure(internalError(body)));
        }
        facts.info.providerId = *replyProvider;
        facts.info.profile = rawUserInfoOf(body);
        facts.info.username = stringField(body, "username");
        facts.credential = credentialFromAssertionReply(body);
      }
      completeLink(uid, body, std::move(facts), std::move(done));
    });
  });
}

// The common end of signing in and linking. `user` brings what the account record does not decide:
// a fresh one from completeSignIn, the stored one from completeLink.
void SignInFlows::adoptSignedInUser(StoredUser user, AccountRecord record,
                                    const SessionTokens& tokens, SignInFacts facts,
                                    Completion<AuthDataResult> done) {
  // Saved because the next assignment replaces the whole profile. When an anonymous user links,
  // completeLink has set the flag to false; the record's profile then overwrites it, and the saved
  // false is put back.
  const std::optional<std::string> tenantId = user.profile.tenantId;
  const bool anonymous = user.profile.isAnonymous;
  user.profile = std::move(record.profile);
  user.profile.tenantId = tenantId;
  user.profile.isAnonymous = anonymous;
  user.hasPassword = record.hasPassword;
  user.mfaInfo = std::move(record.mfaInfo);
  user.tokens = {tokens.idToken, tokens.expiry, tokens.refreshToken};
  // Copied before `user` is moved into the session, because the result delivered at the end needs
  // it.
  const User profile = user.profile;
  // The session stores the user before making it current, so a failure here leaves the previous
  // one in place although the service has accepted the sign-in.
  if (auto adopted = context_.session().adopt(std::move(user)); !adopted) {
    return context_.deliver(done, Outcome<AuthDataResult>::failure(std::move(adopted).error()));
  }
  context_.deliver(done, Outcome<AuthDataResult>::success(
                             {profile, std::move(facts.credential), std::move(facts.info)}));
}

void SignInFlows::completeLink(const std::string& uid, const Json& reply, SignInFacts facts,
                               Completion<AuthDataResult> done) {
  auto tokens = sessionTokensOf(reply, context_.now());
  if (!tokens) {
    // A link reply without a new session is unusable, but says nothing about the old session.
    return context_.deliver(done, Outcome<AuthDataResult>::failure(internalError(reply)));
  }
  const std::string idToken = tokens->idToken;
  // Asks with the token from the link reply, so the record already includes the method just
  // linked.
  context_.backend().send(
      getAccountInfoRequest(idToken), {},
      [this, uid, tokens = std::move(*tokens), facts = std::move(facts),
       done = std::move(done)](Outcome<Json> account) mutable {
        if (!account) {
          // Applied to the lookup too, since the service may report the session gone at this
          // second step as well.
          context_.applyInvalidTokenRule(uid, account.error());
          return context_.deliver(done, Outcome<AuthDataResult>::failure(account.error()));
        }
        auto record = accountRecordOf(*account);
        if (!record)
          return context_.deliver(done, Outcome<AuthDataResult>::failure(record.error()));
        // Two requests have passed since the link began, and the user may have signed out or been
        // replaced. Then there is no record, nothing is adopted, and the caller gets the same
        // error as without a user.
        auto user = context_.session().recordOf(uid);
        if (!user) {
          return context_.deliver(
              done, Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kNullUser)));
        }
        // An account with a linked sign-in method is no longer anonymous. This must come before
        // the call below, which carries the flag over the record's profile.
        user->profile.isAnonymous = false;
        adoptSignedInUser(std::move(*user), std::move(*record), tokens, std::move(facts),
                          std::move(done));
      });
}

}  // namespace service
