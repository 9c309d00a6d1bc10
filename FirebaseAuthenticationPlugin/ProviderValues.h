// The raw values a provider hands over with its credential. Named fields, so that no two of them
// can change places on the way to the sign-in result.
#pragma once

#include <optional>
#include <string>

namespace plugin {

struct ProviderValues {
  std::optional<std::string> idToken;
  std::optional<std::string> nonce;
  std::optional<std::string> accessToken;
  std::optional<std::string> displayName;
  std::optional<std::string> authorizationCode;
  std::optional<std::string> serverAuthCode;
};

}  // namespace plugin
