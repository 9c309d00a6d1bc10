/*
 * Answers the hosted sign-in calls for clients that don't override them, and builds the two email
 * credentials. Both hosted calls refuse with the same error, one as its return value, the other
 * through its completion. The builders only fill in fields and check nothing.
 */
#include "service/client/auth_client.h"

#include "platform/main_queue.h"

namespace service {

Outcome<std::shared_ptr<OAuthProvider>> AuthClient::oAuthProvider(const std::string&) {
  return Outcome<std::shared_ptr<OAuthProvider>>::failure(
      Error::other("The hosted sign-in is not available with this client."));
}

void AuthClient::getCredentialWithProvider(const std::shared_ptr<OAuthProvider>&,
                                           Completion<AuthCredential> completion) {
  // Posted, so that the refusal too arrives on the main queue.
  platform::postToMain([completion = std::move(completion)] {
    completion(Outcome<AuthCredential>::failure(
        Error::other("The hosted sign-in is not available with this client.")));
  });
}

AuthCredential AuthClient::emailCredential(std::string email, std::string password) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kEmailPassword;
  credential.providerId = "password";
  credential.email = std::move(email);
  credential.password = std::move(password);
  return credential;
}

AuthCredential AuthClient::emailLinkCredential(std::string email, std::string link) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kEmailLink;
  // The same id as for emailCredential; `kind` tells the two apart.
  credential.providerId = "password";
  credential.email = std::move(email);
  credential.emailLink = std::move(link);
  return credential;
}

}  // namespace service
