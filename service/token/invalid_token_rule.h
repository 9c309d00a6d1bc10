// The invalid-token rule: a call that fails because the user's session is over (user disabled,
// user not found, invalid or expired user token) logs one notice line and signs that user out,
// provided it is still the client's current user. Any other failure leaves the user signed in.
#pragma once

#include <functional>
#include <string>

#include "service/types.h"

namespace service {

// Applies the rule to `error` for the user `uid`. `signOutIfCurrent` gets `uid` and signs that
// user out when it is the current user. Returns whether the rule applied.
bool applyInvalidTokenRule(const Error& error, const std::string& uid,
                           const std::function<void(const std::string& uid)>& signOutIfCurrent);

}  // namespace service
