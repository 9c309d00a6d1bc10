// Where the hosted sign-in page lives: the auth domain (the emulator, the app's custom domain when
// the project allows it, else the project's first default hosting domain) and the handler URL with
// its query items in their fixed order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/hosted_flow/oauth_provider.h"
#include "service/request_frame.h"
#include "service/types.h"

namespace service {

// The authType of sign-in flows.
inline constexpr const char* kSignInAuthType = "signInWithRedirect";

// "getProjectConfig": version 3, GET.
ServiceRequest getProjectConfigRequest();

// The host name of a custom auth domain given as a host or as a URL; nothing when it has none.
std::optional<std::string> hostOfAuthDomain(const std::string& domain);

// The auth domain from a "getProjectConfig" reply: the custom domain's host when it is among
// "authorizedDomains" (else 17038); without a custom domain the first authorized domain that ends
// with the first of `hostingSuffixes` and is at least two characters longer, then the same for the
// next suffix (none: the internal error carrying the reply).
Outcome<std::string> authDomainOf(const Json& projectConfig,
                                  const std::optional<std::string>& customAuthDomain,
                                  const std::vector<std::string>& hostingSuffixes);

struct HandlerUrlFacts {
  std::string authDomain;  // host (and port with the emulator)
  bool emulator = false;
  std::string apiKey;
  std::optional<std::string> bundleIdentifier;
  std::string hashedSessionId;
  std::string userAgent;  // the same value as the requests' User-Agent header
  std::string eventId;
  std::optional<std::string> clientId;
  std::string appId;
  std::optional<std::string> tenantId;
  std::optional<std::string> languageCode;
  std::optional<std::string> appCheckToken;  // becomes the fragment "fac=<token>"
};

// The handler URL of the sign-in page; the internal error (17999) when the custom parameters
// cannot be written as JSON.
Outcome<std::string> signInHandlerUrl(const OAuthProvider& provider, const HandlerUrlFacts& facts);

}  // namespace service
