// Identity tokens as the provider stand-ins hand them out: unsigned JWTs ("alg": "none") whose
// claims say who signed in where. The local Authentication emulator accepts them; a real service
// would not, as nothing signs them.
#pragma once

#include <string>

#include "platform/json.h"
#include "platform/text/base64url.h"

namespace platform {

struct IdentityClaims {
  std::string issuer;    // "iss"
  std::string audience;  // "aud"
  std::string subject;   // "sub"
  std::string email;
  bool emailVerified = true;
  std::string name;
  std::string nonce;  // the hashed nonce; left out when empty
};

// header.payload. with "iat" now and "exp" an hour later.
std::string unsignedIdentityToken(const IdentityClaims& claims);

}  // namespace platform
