/*
 * Builds the two email credentials, filling just the fields each kind needs.
 */
#include "service/auth_client.h"

namespace service {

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
  // The same provider ID as for a password, so `kind` is what tells the two apart.
  credential.providerId = "password";
  credential.email = std::move(email);
  credential.emailLink = std::move(link);
  return credential;
}

}  // namespace service
