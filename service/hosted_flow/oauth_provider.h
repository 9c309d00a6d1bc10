// The OAuth provider object of one hosted sign-in flow: which provider, the scopes and custom
// parameters the page asked for, and the scheme the hosted page returns to the app with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service {

struct OAuthProvider {
  std::string providerId;  // e.g. "microsoft.com", or an OpenID Connect provider's id
  std::optional<std::vector<std::string>> scopes;
  std::optional<std::map<std::string, std::string>> customParameters =
      std::map<std::string, std::string>{};
  std::string callbackScheme;
  bool usingClientIdScheme = false;  // the callback scheme is the reversed client ID
};

}  // namespace service
