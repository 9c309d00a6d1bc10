// The sign-in and link flows of `service::Auth`: password, custom-token, anonymous, email-link,
// provider-assertion, Game Center and phone sign-in, and linking a credential to the current user.
// Each flow runs on the work queue, loads the account and adopts the signed-in user.
#include <algorithm>

#include "service/client/auth.h"
#include "service/email_link.h"
#include "service/errors.h"
#include "service/json_fields.h"

namespace service {
namespace {

AdditionalUserInfo infoFor(std::string providerId, bool isNewUser) {
  AdditionalUserInfo info;
  info.providerId = std::move(providerId);
  info.isNewUser = isNewUser;
  return info;
}

// The provider's profile of a "verifyAssertion" reply: an object, or a text holding one.
std::optional<Json> rawUserInfoOf(const Json& reply) {
  // The two accepted forms end in the same result. A reply whose value is an object returns it as
  // it is; the text "{\"id\":\"7\"}" is parsed and returned as an object, while the text "[1,2]"
  // parses to an array and gives no profile.
  const auto it = reply.find("rawUserInfo");
  if (it == reply.end()) return std::nullopt;
  if (it->is_object()) return *it;
  if (!it->is_string()) return std::nullopt;
  Json parsed = platform::parseBoundedJson(it->get_ref<const std::string&>());
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

// --- Sign-in -----------------------------------------------------------------------------------

void Auth::completeSignIn(const Json& reply, SignInFacts facts, Tenant tenant,
                          Completion<AuthDataResult> done) {
  // The sign-in reply supplies only the session tokens; the account itself is loaded with a second
  // request. The user is adopted after both replies have been read, so a failure in either leaves
  // the current user as it was.
  auto tokens = sessionTokensOf(reply, now());
  if (!tokens) return deliver(done, Outcome<AuthDataResult>::failure(tokens.error()));
  // Copied out because the call below both builds a request from the token and moves `tokens` into
  // the callback, and C++ does not fix which argument is evaluated first.
  const std::string idToken = tokens->idToken;
  backend_->send(getAccountInfoRequest(idToken), {},
                 [this, tokens = std::move(*tokens), facts = std::move(facts), tenant,
                  done = std::move(done)](Outcome<Json> account) mutable {
                   if (!account)
                     return deliver(done, Outcome<AuthDataResult>::failure(account.error()));
                   auto record = accountRecordOf(*account);
                   if (!record)
                     return deliver(done, Outcome<AuthDataResult>::failure(record.error()));
                   // Starts from an empty user, so nothing of a previous user carries over. Only
                   // the anonymous flag and tenant are set here, because `adoptSignedInUser` keeps
                   // these two from the user it is given and takes the rest of the profile from
                   // the record.
                   StoredUser user;
                   user.profile.isAnonymous = facts.anonymous;
                   user.profile.tenantId = tenant.id;
                   adoptSignedInUser(std::move(user), std::move(*record), tokens,
                                     std::move(facts), std::move(done));
                 });
}

void Auth::createUser(const std::string& email, const std::string& password,
                      Completion<AuthDataResult> completion) {
  // The tenant is read at the time of the call, not when the queued task runs. The request and the
  // stored profile therefore agree even if the app changes the tenant in between.
  const Tenant t = tenant();
  queue_->post([this, email, password, t, completion = std::move(completion)]() mutable {
    // The request is passed as a function of the reCAPTCHA fields, since these are not known yet.
    // The builder owns copies of the email and password so that it can run after this task has
    // ended.
    sendProtected(
        [email, password, t](const RecaptchaFields& fields) {
          return signUpNewUserRequest(email, password, std::nullopt, fields, t);
        },
        "signUpPassword", t,
        [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
          if (!reply)
            return deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
          // The new-user flag is fixed to true, because this request succeeds only by creating an
          // account. The other two values mean that there is no provider credential and that the
          // user is not anonymous.
          completeSignIn(*reply, {infoFor("password", true), std::nullopt, false}, t,
                         std::move(completion));
        });
  });
}

void Auth::signIn(const std::string& email, const std::string& password,
                  Completion<AuthDataResult> completion) {
  const Tenant t = tenant();
  queue_->post([this, email, password, t, completion = std::move(completion)]() mutable {
    sendProtected(
        [email, password, t](const RecaptchaFields& fields) {
          return verifyPasswordRequest(email, password, fields, t);
        },
        "signInWithPassword", t,
        [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
          if (!reply)
            return deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
          // A password sign-in can only reach an account that exists, so the new-user flag is
          // fixed to false and not read from the reply.
          completeSignIn(*reply, {infoFor("password", false), std::nullopt, false}, t,
                         std::move(completion));
        });
  });
}

void Auth::signInWithCustomToken(const std::string& token, Completion<AuthDataResult> completion) {
  const Tenant t = tenant();
  queue_->post([this, token, t, completion = std::move(completion)]() mutable {
    sendSignIn(verifyCustomTokenRequest(token, t),
               [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
                 if (!reply) {
                   return deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
                 }
                 // A custom token may create the account or find an existing one, so here the
                 // reply decides. The provider id stays empty, as no identity provider took part.
                 const bool isNew = boolField(*reply, "isNewUser");
                 completeSignIn(*reply, {infoFor("", isNew), std::nullopt, false}, t,
                                std::move(completion));
               });
  });
}

void Auth::signInAnonymously(Completion<AuthDataResult> completion) {
  {
    // The lock covers reading `current_`, which other threads may replace. Only an anonymous user
    // ends the call here; with a user of another kind, or none, a new anonymous account is
    // requested.
    std::lock_guard lock(stateMutex_);
    if (current_ && current_->profile.isAnonymous) {
      // Already anonymous: that user, without asking the service.
      return deliver(completion, Outcome<AuthDataResult>::success({current_->profile, {}, {}}));
    }
  }
  const Tenant t = tenant();
  queue_->post([this, t, completion = std::move(completion)]() mutable {
    // A sign-up request without email, password or ID token is what asks for an anonymous account.
    sendSignIn(signUpNewUserRequest(std::nullopt, std::nullopt, std::nullopt, {}, t),
               [this, t, completion = std::move(completion)](Outcome<Json> reply) mutable {
                 if (!reply) {
                   return deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
                 }
                 // The last value marks the user as anonymous. It travels through `completeSignIn`
                 // into the stored profile, where the check at the top of this method finds it on
                 // the next call.
                 completeSignIn(*reply, {infoFor("", true), std::nullopt, true}, t,
                                std::move(completion));
               });
  });
}

void Auth::signInWithEmailLink(const std::string& email, const std::string& link,
                               Completion<AuthDataResult> completion) {
  // Takes the general credential path, which extracts the one-time code from the link when it
  // builds the request.
  signInWithCredential(emailLinkCredential(email, link), std::move(completion));
}

// Exchanges a provider's assertion for a session. The reply can succeed as a request and still not
// be a sign-in, so it is examined before `completeSignIn` looks for tokens.
void Auth::signInWithAssertion(const AuthCredential& credential, Tenant tenant,
                               Completion<AuthDataResult> done) {
  if (!canSendAssertion(credential)) {
    return deliver(done,
                   Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kInvalidCredential)));
  }
  sendSignIn(verifyAssertionRequest(credential, std::nullopt, tenant),
             [this, tenant, done = std::move(done)](Outcome<Json> reply) mutable {
               if (!reply)
                 return deliver(done, Outcome<AuthDataResult>::failure(reply.error()));
               const Json& body = *reply;
               // The service knows the email under another sign-in method. This is turned into an
               // error that carries the email and a summary of the returned credential, each only
               // if the reply has it, so that the app can sign in the other way and link
               // afterwards.
               if (boolField(body, "needConfirmation")) {
                 Error error = authError(AuthErrorCode::kAccountExistsWithDifferentCredential);
                 if (auto email = stringField(body, "email")) error.userInfo[kEmailKey] = *email;
                 if (auto returned = credentialFromAssertionReply(body)) {
                   error.userInfo[kUpdatedCredentialKey] = credentialSummary(*returned);
                 }
                 return deliver(done, Outcome<AuthDataResult>::failure(std::move(error)));
               }
               // The reply, not the credential, names the provider reported to the caller. A
               // missing or empty id makes the whole reply unusable, and the session in it is not
               // adopted.
               const auto providerId = stringField(body, "providerId");
               if (!providerId || providerId->empty()) {
                 return deliver(done, Outcome<AuthDataResult>::failure(internalError(body)));
               }
               SignInFacts facts;
               facts.info = infoFor(*providerId, boolField(body, "isNewUser"));
               facts.info.profile = rawUserInfoOf(body);
               facts.info.username = stringField(body, "username");
               // The provider's credential from the reply is passed on to the caller in the
               // sign-in result.
               facts.credential = credentialFromAssertionReply(body);
               completeSignIn(body, std::move(facts), tenant, std::move(done));
             });
}

void Auth::signInWithCredential(const AuthCredential& credential,
                                Completion<AuthDataResult> completion) {
  using Kind = AuthCredential::Kind;
  // Password credentials leave here because `signIn` reads the tenant and posts to the queue
  // itself, and sends with the reCAPTCHA protection that the plain `sendSignIn` calls below do not
  // ask for.
  switch (credential.kind) {
    case Kind::kEmailPassword:
      return signIn(credential.email, credential.password, std::move(completion));
    case Kind::kEmailLink:
    case Kind::kOAuth:
    case Kind::kGameCenter:
    case Kind::kPhone:
      break;
  }
  const Tenant t = tenant();
  queue_->post([this, credential, t, completion = std::move(completion)]() mutable {
    // Makes the reply handler shared by the email-link, Game Center and phone cases. It must copy
    // `completion`, not move it: the OAuth case below moves the original, which would otherwise
    // already be empty.
    const auto finishWith = [this, t, completion](std::string providerId, bool fromIsNewUser) {
      return [this, t, completion, providerId = std::move(providerId),
              fromIsNewUser](Outcome<Json> reply) mutable {
        if (!reply)
          return deliver(completion, Outcome<AuthDataResult>::failure(reply.error()));
        const bool isNew = fromIsNewUser && boolField(*reply, "isNewUser");
        completeSignIn(*reply, {infoFor(providerId, isNew), std::nullopt, false}, t,
                       std::move(completion));
      };
    };
    switch (credential.kind) {
      case Kind::kEmailLink:
        sendSignIn(emailLinkSignInRequest(credential.email, oobCodeOfLink(credential.emailLink),
                                          std::nullopt, t),
                   finishWith("password", true));
        break;
      // The Game Center request is built without the tenant, though the tenant is still recorded
      // in the signed-in profile.
      case Kind::kGameCenter:
        sendSignIn(signInWithGameCenterRequest(credential, std::nullopt),
                   finishWith("gc.apple.com", true));
        break;
      case Kind::kPhone:
        // The operation text tells the service to sign in or create an account. `linkOnQueue`
        // sends the same kind of request with "LINK" and an ID token instead.
        sendSignIn(verifyPhoneNumberRequest(credential, std::nullopt, "SIGN_UP_OR_IN", t),
                   finishWith("phone", true));
        break;
      case Kind::kOAuth:
      // Password credentials have already returned from the first switch, so only OAuth gets here;
      // the label keeps the switch complete.
      case Kind::kEmailPassword:
        signInWithAssertion(credential, t, std::move(completion));
        break;
    }
  });
}

// --- Linking -----------------------------------------------------------------------------------

void Auth::link(const User& user, const AuthCredential& credential,
                Completion<AuthDataResult> completion) {
  {
    // Both checks and the reading of `providerData` happen under one lock, so they judge the same
    // user. `completeLink` checks the uid again, since the user may change while the requests run.
    std::lock_guard lock(stateMutex_);
    if (!current_ || current_->profile.uid != user.uid) {
      return deliver(completion,
                     Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kNullUser)));
    }
    const auto& providers = current_->profile.providerData;
    // A provider can be linked once. A user whose list holds "password" may add a credential with
    // the id "phone", but a second one with the id "password" is refused before anything is sent.
    const bool linked = std::any_of(providers.begin(), providers.end(), [&](const UserInfo& info) {
      return info.providerId == credential.providerId;
    });
    if (linked) {
      return deliver(completion, Outcome<AuthDataResult>::failure(
                                     authError(AuthErrorCode::kProviderAlreadyLinked)));
    }
  }
  const Tenant t = tenant();
  queue_->post([this, uid = user.uid, credential, t, completion = std::move(completion)]() mutable {
    linkOnQueue(uid, credential, t, std::move(completion));
  });
}

void Auth::linkOnQueue(const std::string& uid, const AuthCredential& credential, Tenant tenant,
                       Completion<AuthDataResult> done) {
  using Kind = AuthCredential::Kind;
  // Tested before the access token is fetched, so an OAuth credential that cannot be sent costs no
  // request.
  if (credential.kind == Kind::kOAuth && !canSendAssertion(credential)) {
    return deliver(done,
                   Outcome<AuthDataResult>::failure(authError(AuthErrorCode::kInvalidCredential)));
  }
  // Linking uses the same request builders as signing in. What makes it a link is the current
  // user's ID token, passed where the sign-in flows pass no value, so a token must be at hand
  // before the request can be built.
  accessToken(false, [this, uid, credential, tenant,
                      done = std::move(done)](Outcome<std::string> token) mutable {
    if (!token) return deliver(done, Outcome<AuthDataResult>::failure(token.error()));
    ServiceRequest request;
    // Starts with the id in the credential. Game Center and phone replace it with their fixed ids,
    // and OAuth replaces it later with the id from the reply.
    std::string providerId = credential.providerId;
    switch (credential.kind) {
      case Kind::kEmailPassword:
        request =
            signUpNewUserRequest(credential.email, credential.password, *token, {}, tenant);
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
    const bool assertion = credential.kind == Kind::kOAuth;
    sendSignIn(std::move(request), [this, uid, providerId, assertion,
                                    done = std::move(done)](Outcome<Json> reply) mutable {
      if (!reply) {
        // Applied before the caller is answered, so that whatever the error means for the stored
        // session is settled when the completion runs. The uid ties it to the user who started the
        // link, who may no longer be the current one.
        applyInvalidTokenRule(uid, reply.error());
        return deliver(done, Outcome<AuthDataResult>::failure(reply.error()));
      }
      SignInFacts facts;
      const Json& body = *reply;
      facts.info = infoFor(providerId, boolField(body, "isNewUser"));
      // Only an assertion reply has to name its provider. The other kinds keep the id chosen above
      // and return neither a profile nor a provider credential.
      if (assertion) {
        const auto replyProvider = stringField(body, "providerId");
        if (!replyProvider || replyProvider->empty()) {
          return deliver(done, Outcome<AuthDataResult>::failure(internalError(body)));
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

// Shared last step of signing in and linking: merges the account record and the new tokens into
// `user`, stores it, then answers. Fields of `user` that are not set here keep their values, which
// is why linking passes in the current user and signing in an empty one.
void Auth::adoptSignedInUser(StoredUser user, AccountRecord record, const SessionTokens& tokens,
                             SignInFacts facts, Completion<AuthDataResult> done) {
  // Saved because the next assignment replaces the whole profile with the record's. The tenant and
  // the anonymous flag are decided by the flow, so they are put back afterwards.
  const std::optional<std::string> tenantId = user.profile.tenantId;
  const bool anonymous = user.profile.isAnonymous;
  user.profile = std::move(record.profile);
  user.profile.tenantId = tenantId;
  user.profile.isAnonymous = anonymous;
  user.hasPassword = record.hasPassword;
  user.mfaInfo = std::move(record.mfaInfo);
  user.tokens = {tokens.idToken, tokens.expiry, tokens.refreshToken};
  // Copied before `user` is moved into `adopt`, because the result below still needs the profile.
  const User profile = user.profile;
  // Success is reported only after the user has been adopted; if that fails, the caller gets the
  // error and no profile.
  if (auto adopted = adopt(std::move(user)); !adopted) {
    return deliver(done, Outcome<AuthDataResult>::failure(std::move(adopted).error()));
  }
  deliver(done, Outcome<AuthDataResult>::success(
                    {profile, std::move(facts.credential), std::move(facts.info)}));
}

void Auth::completeLink(const std::string& uid, const Json& reply, SignInFacts facts,
                        Completion<AuthDataResult> done) {
  auto tokens = sessionTokensOf(reply, now());
  if (!tokens) {
    // A link reply without a new session is unusable, but says nothing about the old session.
    return deliver(done, Outcome<AuthDataResult>::failure(internalError(reply)));
  }
  // As in `completeSignIn`, copied before `tokens` is moved into the callback. The account is
  // loaded with the new token, so the record already includes the linked provider.
  const std::string idToken = tokens->idToken;
  backend_->send(getAccountInfoRequest(idToken), {},
                 [this, uid, tokens = std::move(*tokens), facts = std::move(facts),
                  done = std::move(done)](Outcome<Json> account) mutable {
                   if (!account) {
                     applyInvalidTokenRule(uid, account.error());
                     return deliver(done, Outcome<AuthDataResult>::failure(account.error()));
                   }
                   auto record = accountRecordOf(*account);
                   if (!record)
                     return deliver(done, Outcome<AuthDataResult>::failure(record.error()));
                   StoredUser user;
                   {
                     // The user may have signed out or changed during the requests, and then the
                     // reply must not overwrite the new state. The lock covers the check and the
                     // copy together and is released before the adoption.
                     std::lock_guard lock(stateMutex_);
                     if (!current_ || current_->profile.uid != uid) {
                       return deliver(done, Outcome<AuthDataResult>::failure(
                                                authError(AuthErrorCode::kNullUser)));
                     }
                     user = *current_;
                   }
                   // A linked account is no longer anonymous. This has to be cleared before
                   // `adoptSignedInUser`, which carries the flag over: a guest who links a phone
                   // number would otherwise stay marked as anonymous after the link.
                   user.profile.isAnonymous = false;
                   adoptSignedInUser(std::move(user), std::move(*record), tokens,
                                     std::move(facts), std::move(done));
                 });
}

}  // namespace service
