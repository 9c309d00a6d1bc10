/*
 * Renders each result carrier as the JSON object handed to the page. A sign-in result goes through
 * the shared FirebaseAuthenticationHelper, while the other carriers build their object here, key
 * by key. Token times pass through `milliseconds`, and token claims are converted one at a time by
 * the bridge.
 */
#include "FirebaseAuthenticationPlugin/Results.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationHelper.h"
#include "platform/bridge/bridge_value.h"
#include "platform/tracking/tracking_manager.h"

namespace plugin {
namespace {

using platform::JSObject;

// Seconds since 1970 as integer milliseconds, truncated toward zero. Values without a 64-bit
// millisecond form (not finite, out of range) count as 0 rather than being converted undefinedly.
std::int64_t milliseconds(double seconds) {
  // 1.2345 gives 1234 and -1.2345 gives -1234.
  const double value = std::trunc(seconds * 1000.0);
  if (!std::isfinite(value)) return 0;
  // As a double the upper literal rounds to 2^63, one past the largest 64-bit integer, so equality
  // is rejected too; -2^63 itself fits and passes.
  if (value >= 9223372036854775807.0 || value < -9223372036854775808.0) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

JSObject SignInResult::toJSObject() const {
  // The arguments are positional: the four empty ones stand for values this carrier does not hold.
  return FirebaseAuthenticationHelper::createSignInResult(
      credential, user, std::nullopt, std::nullopt, std::nullopt, std::nullopt, additionalUserInfo);
}

JSObject FetchSignInMethodsForEmailResult::toJSObject() const {
  JSObject result = JSObject::object();
  result["signInMethods"] = signInMethods;
  return result;
}

JSObject CheckAppTrackingTransparencyPermissionResult::toJSObject() const {
  // Kept for every status without a case of its own below.
  const char* text = "prompt";
  switch (status) {
    case platform::ATTrackingManager::kRestricted:
      text = "restricted";
      break;
    case platform::ATTrackingManager::kDenied:
      text = "denied";
      break;
    case platform::ATTrackingManager::kAuthorized:
      text = "granted";
      break;
    default:
      break;
  }
  JSObject result = JSObject::object();
  result["status"] = text;
  return result;
}

JSObject GetIdTokenResult::toJSObject() const {
  JSObject result = JSObject::object();
  result["token"] = token;
  return result;
}

JSObject GetIdTokenResultResult::toJSObject() const {
  JSObject result = JSObject::object();
  // Without a token result the page gets an empty object, lacking even the `claims` key.
  if (!tokenResult) return result;
  result["authTime"] = milliseconds(tokenResult->authDate);
  result["expirationTime"] = milliseconds(tokenResult->expirationDate);
  result["issuedAtTime"] = milliseconds(tokenResult->issuedAtDate);
  result["signInProvider"] = tokenResult->signInProvider;
  result["signInSecondFactor"] = tokenResult->signInSecondFactor;
  JSObject claims = JSObject::object();
  if (tokenResult->claims.is_object()) {
    for (const auto& [name, value] : tokenResult->claims.items()) {
      // A claim that has no bridge form is left out together with its name; the others still go
      // through.
      if (auto carried = platform::toBridgeValue(value)) claims[name] = std::move(*carried);
    }
  }
  result["claims"] = std::move(claims);
  return result;
}

}  // namespace plugin
