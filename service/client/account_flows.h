// The client's account flows: mails with out-of-band codes, password resets, action codes,
// sign-in methods, changes of profile, email and password, reload, unlink, deletion and the
// revocation of an authorization code. Each runs on the work queue (with the current ID token
// where the service asks for one) and completes on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/calls.h"
#include "service/client/auth_client.h"
#include "service/client/flow_context.h"
#include "service/types.h"

namespace service {

class AccountFlows {
 public:
  explicit AccountFlows(FlowContext& context) : context_(context) {}

  void sendSignInLink(const std::string& email, const ActionCodeSettings& settings,
                      Completion<void> completion);
  void sendPasswordReset(const std::string& email,
                         const std::optional<ActionCodeSettings>& settings,
                         Completion<void> completion);
  void sendEmailVerification(const std::optional<ActionCodeSettings>& settings,
                             Completion<void> completion);
  void verifyBeforeUpdateEmail(const std::string& email,
                               const std::optional<ActionCodeSettings>& settings,
                               Completion<void> completion);
  void confirmPasswordReset(const std::string& code, const std::string& newPassword,
                            Completion<void> completion);
  void applyActionCode(const std::string& code, Completion<void> completion);
  void fetchSignInMethods(const std::string& email,
                          Completion<std::vector<std::string>> completion);
  void revokeToken(const std::string& authorizationCode, Completion<void> completion);

  void updateEmail(const User& user, const std::string& email, Completion<void> completion);
  void updatePassword(const User& user, const std::string& password, Completion<void> completion);
  void updateProfile(const User& user, const ProfileChange& change, Completion<void> completion);
  void reload(const User& user, Completion<void> completion);
  void unlink(const User& user, const std::string& providerId, Completion<User> completion);
  void deleteUser(const User& user, Completion<void> completion);

 private:
  using Done = Completion<void>;

  // Obtains the current ID token of `uid`, then sends the request built with it. A failure that
  // says the session is gone signs `uid` out.
  void sendWithToken(const std::string& uid,
                     std::function<ServiceRequest(const std::string& idToken)> build,
                     Completion<Json> done);
  // Loads the account of `uid` and refreshes the kept user from it.
  void reloadOnQueue(const std::string& uid, Done done);
  // Steps of the account update sequence after the reload: the change, the new tokens, then
  // `afterwards` (the local change of a profile update, or a final reload).
  void updateAccount(const User& user, AccountChange change,
                     std::function<void(const std::string& uid, Done)> afterwards,
                     Completion<void> completion);
  // An account update whose final step reloads the account (email and password changes).
  void updateAccountThenReload(const User& user, AccountChange change, Completion<void> completion);
  void sendOobCode(OobCodeRequest request, bool protectedStep, Completion<void> completion);
  // The tokens of a reply that carries both, as the kept user's new tokens.
  Outcome<void> adoptReplyTokens(const std::string& uid, const Json& reply);

  FlowContext& context_;
};

}  // namespace service
