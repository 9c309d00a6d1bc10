// The URL scheme the service's hosted pages (web sign-in, reCAPTCHA) use to return to the app: the
// reversed client ID when the app registers it, else "app-" and the app ID.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/options.h"

namespace service {

// The client ID's dot-separated parts in reverse order, joined with dots.
std::string reversedClientId(std::string_view clientId);

// Whether `scheme` is among `registeredSchemes`, compared without regard to case.
bool isUrlSchemeRegistered(std::string_view scheme,
                           const std::vector<std::string>& registeredSchemes);

struct CallbackScheme {
  std::string scheme;
  bool usingClientIdScheme = false;  // the scheme is the reversed client ID
};

// The reversed "CLIENT_ID" when `registeredSchemes` (the bundle's URL schemes) hold it; else "app-"
// followed by "GOOGLE_APP_ID" with every ":" replaced by "-".
CallbackScheme callbackScheme(const Options& options,
                              const std::vector<std::string>& registeredSchemes);

}  // namespace service
