// The token-provider interface through which other components of the client ask for the current
// user's ID token. Its first use switches background renewal of the token on.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "service/types.h"

namespace service {

class AuthTokenProvider {
 public:
  // The token, or nothing when no user is signed in; or the failure.
  using TokenCompletion = Completion<std::optional<std::string>>;

  virtual ~AuthTokenProvider() = default;

  // The current user's ID token, renewed first when it is due or `forceRefresh` is set. `done`
  // runs on the main queue.
  virtual void getToken(bool forceRefresh, TokenCompletion done) = 0;
};

}  // namespace service
