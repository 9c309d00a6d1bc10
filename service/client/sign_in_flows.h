// The client's sign-in and link flows: password, custom token, anonymous, email link, provider
// assertion, Game Center and phone sign-in, and linking a credential to the current user. Each
// flow runs on the work queue, loads the account and adopts the signed-in user; its completion
// arrives on the main queue.
#pragma once

#include <optional>
#include <string>

#include "service/client/flow_context.h"
#include "service/types.h"

namespace service {

class SignInFlows {
 public:
  explicit SignInFlows(FlowContext& context) : context_(context) {}

  void createUser(const std::string& email, const std::string& password,
                  Completion<AuthDataResult> completion);
  void signIn(const std::string& email, const std::string& password,
              Completion<AuthDataResult> completion);
  void signInWithCustomToken(const std::string& token, Completion<AuthDataResult> completion);
  void signInAnonymously(Completion<AuthDataResult> completion);
  void signInWithCredential(const AuthCredential& credential,
                            Completion<AuthDataResult> completion);
  void link(const User& user, const AuthCredential& credential,
            Completion<AuthDataResult> completion);

 private:
  // What a sign-in reply becomes besides the session.
  struct SignInFacts {
    AdditionalUserInfo info;
    std::optional<AuthCredential> credential;
    bool anonymous = false;
  };

  // --- Work queue ------------------------------------------------------------------------------
  void completeSignIn(const Json& reply, SignInFacts facts, Tenant tenant,
                      Completion<AuthDataResult> done);
  void signInWithAssertion(const AuthCredential& credential, Tenant tenant,
                           Completion<AuthDataResult> done);
  void linkOnQueue(const std::string& uid, const AuthCredential& credential, Tenant tenant,
                   Completion<AuthDataResult> done);
  void completeLink(const std::string& uid, const Json& reply, SignInFacts facts,
                    Completion<AuthDataResult> done);
  // Fills `user` from the loaded account and the new session, adopts it and answers `done` with
  // it. `user` carries what the account record does not: tenant and anonymity.
  void adoptSignedInUser(StoredUser user, AccountRecord record, const SessionTokens& tokens,
                         SignInFacts facts, Completion<AuthDataResult> done);

  FlowContext& context_;
};

}  // namespace service
